#include "CCorvaneApplication.h"

#include "PlaylistDocuments.h"

#include <QListWidget>
#include <QMainWindow>

CCorvaneApplication::CCorvaneApplication(const platform::appbase::ProgramIdentity& identity,
                                         QStringList documentPaths, platform::alerts::Presenter* presenter)
    : PlenwickApplication(identity)
    , mDocumentPaths(std::move(documentPaths))
    , mPlaylists(std::make_unique<PlaylistDocuments>(QString::fromUtf8(identity.identifier),
                                                     presenter ? *presenter : mMessageBoxes))
    , mDocuments(std::make_unique<platform::document::DocumentController>(presenter ? *presenter : mMessageBoxes))
{
    mDocuments->registerType(mPlaylists->documentType());
    mDocuments->registerType(mPlaylists->textDocumentType());
    mPlaylists->attach(*mDocuments);
    mNarrowFace.activate();
    connect(&shell(), &platform::appbase::ProgramShell::willTerminate, this, [this] { mNarrowFace.deactivate(); });
}

CCorvaneApplication::~CCorvaneApplication() = default;

void CCorvaneApplication::finishLaunching()
{
    PlenwickApplication::finishLaunching();
    mDocumentList = new QListWidget;
    mWindow.reset(shell().createMainWindow(mDocumentList));
    connect(mDocuments.get(), &platform::document::DocumentController::documentsChanged, this,
            &CCorvaneApplication::showDocuments);
    showDocuments();
    shell().showMainWindow(mWindow.get());
    for (const QString& path : std::as_const(mDocumentPaths))
        mDocuments->openDocument(path);
}

void CCorvaneApplication::showDocuments()
{
    mDocumentList->clear();
    for (platform::document::Document* document : mDocuments->documents())
        mDocumentList->addItem(document->displayName());
    if (mDocuments->documents().isEmpty())
        mDocumentList->addItem(QStringLiteral("No playlist open"));
}
