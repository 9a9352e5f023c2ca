#pragma once
// Corvane Tools' main window: its two buttons (the log analyzer and the schedule editor) and the
// menus, sending the actions of the main controller and of the application.
class QMainWindow;

namespace tools {

class CorvaneTools;
class PlenwickApplication;

// The window, titled with the program's name; a tool or support action that cannot be had yet
// is disabled.
QMainWindow* createCorvaneToolsWindow(PlenwickApplication& application, CorvaneTools& controller);

}  // namespace tools
