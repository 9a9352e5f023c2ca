#pragma once
// The application's delegate: whether an untitled playlist opens when the program starts with
// none, and the shutdown when the program will terminate.
#include <QObject>

class CCorvaneApplication;

class CAppController : public QObject {
    Q_OBJECT
public:
    explicit CAppController(CCorvaneApplication& application, QObject* parent = nullptr);

    // The preference "Should Open Untitled File".
    bool applicationShouldOpenUntitledFile() const;

public slots:
    // Sends willTerminate() to the application.
    void applicationWillTerminate();

private:
    CCorvaneApplication& mApplication;
};
