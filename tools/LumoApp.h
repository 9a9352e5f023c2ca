#pragma once
// The application object of Corvane Tools. For now it opens the program's window; the program
// reads no command line.
#include "PlenwickApplication.h"

#include <memory>

class QMainWindow;

namespace tools {

class LumoApp : public PlenwickApplication {
    Q_OBJECT
public:
    explicit LumoApp(const platform::appbase::ProgramIdentity& identity);
    ~LumoApp() override;

    void finishLaunching() override;
    QMainWindow* mainWindow() const { return mWindow.get(); }

private:
    std::unique_ptr<QMainWindow> mWindow;
};

} // namespace tools
