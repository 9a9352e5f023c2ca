/*
 * Passes both calls on to the application, which is held by reference and so must outlive this
 * object.
 */
#include "CAppController.h"

#include "CCorvaneApplication.h"
#include "platform/defaults/Defaults.h"

CAppController::CAppController(CCorvaneApplication& application, QObject* parent)
    : QObject(parent), mApplication(application)
{
}

bool CAppController::applicationShouldOpenUntitledFile() const
{
    return mApplication.defaults().boolean(QStringLiteral("Should Open Untitled File"));
}

// A repeated signal does nothing more: willTerminate() returns early once mTerminated is set.
void CAppController::applicationWillTerminate() { mApplication.willTerminate(); }
