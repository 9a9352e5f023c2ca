#include "LumoApp.h"

#include <QLabel>
#include <QMainWindow>

namespace tools {

LumoApp::LumoApp(const platform::appbase::ProgramIdentity& identity) : PlenwickApplication(identity) {}

LumoApp::~LumoApp() = default;

void LumoApp::finishLaunching()
{
    PlenwickApplication::finishLaunching();
    auto* content = new QLabel(QString::fromUtf8(shell().identity().name));
    content->setAlignment(Qt::AlignCenter);
    mWindow.reset(shell().createMainWindow(content));
    shell().showMainWindow(mWindow.get());
}

} // namespace tools
