/*
 * Assembles the main window from the parts the shell supplies: it lays out the title and two
 * buttons, has the shell wrap them in a window, then extends that window's menu bar. The buttons
 * and actions made here hold no logic of their own; a click or trigger goes straight to a slot of
 * the controller or the application. Enabled states are read from those two objects once, while
 * the window is built, so what they can do has to be settled before this call.
 */
#include "CorvaneToolsWindow.h"

#include "PlenwickApplication.h"
#include "Shell/CorvaneTools.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tools {

QMainWindow* createCorvaneToolsWindow(PlenwickApplication& application, CorvaneTools& controller)
{
    auto* content = new QWidget;
    auto* logAnalyzerButton = new QPushButton(QObject::tr("Log Analyzer"));
    logAnalyzerButton->setObjectName(QStringLiteral("logAnalyzerButton"));
    auto* scheduleEditorButton = new QPushButton(QObject::tr("Schedule Editor"));
    scheduleEditorButton->setObjectName(QStringLiteral("scheduleEditorButton"));
    for (QPushButton* button : {logAnalyzerButton, scheduleEditorButton})
        button->setMinimumSize(180, 48);
    logAnalyzerButton->setEnabled(controller.canStartLogAnalyzer());
    scheduleEditorButton->setEnabled(controller.canStartScheduleEditor());
    QObject::connect(logAnalyzerButton, &QPushButton::clicked, &controller, &CorvaneTools::startLogAnalyzer);
    QObject::connect(scheduleEditorButton, &QPushButton::clicked, &controller, &CorvaneTools::startScheduleEditor);

    auto* title = new QLabel(QString::fromUtf8(application.shell().identity().name));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    // The layout belongs to content, so adding the label and buttons, made without a parent, gives
    // them to content, which then deletes them.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(logAnalyzerButton);
    layout->addWidget(scheduleEditorButton);

    QMainWindow* window = application.shell().createMainWindow(content);
    QMenuBar* bar = window->menuBar();
    // The first menu found is taken as the File menu; value(0) gives null rather than failing when
    // the bar has none.
    QMenu* file = bar->findChildren<QMenu*>().value(0);

    // The window is the parent because a menu does not take ownership of an action inserted into
    // it.
    auto* startLogAnalyzer = new QAction(QObject::tr("&Log Analyzer"), window);
    startLogAnalyzer->setObjectName(QStringLiteral("startLogAnalyzerAction"));
    startLogAnalyzer->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    startLogAnalyzer->setEnabled(controller.canStartLogAnalyzer());
    QObject::connect(startLogAnalyzer, &QAction::triggered, &controller, &CorvaneTools::startLogAnalyzer);
    auto* startScheduleEditor = new QAction(QObject::tr("&Schedule Editor"), window);
    startScheduleEditor->setObjectName(QStringLiteral("startScheduleEditorAction"));
    startScheduleEditor->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    startScheduleEditor->setEnabled(controller.canStartScheduleEditor());
    QObject::connect(startScheduleEditor, &QAction::triggered, &controller, &CorvaneTools::startScheduleEditor);
    if (file) {
        QAction* quit = application.shell().quitAction();
        // Each insertion goes directly before Quit, so the order ends as Log Analyzer, Schedule
        // Editor, separator, Quit.
        file->insertAction(quit, startLogAnalyzer);
        file->insertAction(quit, startScheduleEditor);
        file->insertSeparator(quit);
    }

    QMenu* edit = bar->addMenu(QObject::tr("&Edit"));
    QAction* preferences = edit->addAction(QObject::tr("&Preferences\u2026"));
    preferences->setObjectName(QStringLiteral("showPreferencesPanelAction"));
    preferences->setShortcut(QKeySequence::Preferences);
    // On macOS this role moves the item to the application menu.
    preferences->setMenuRole(QAction::PreferencesRole);
    preferences->setEnabled(controller.canShowPreferencesPanel());
    QObject::connect(preferences, &QAction::triggered, &controller, &CorvaneTools::showPreferencesPanel);

    QMenu* help = bar->addMenu(QObject::tr("&Help"));
    QAction* contactSupport = help->addAction(QObject::tr("&Contact Support\u2026"));
    contactSupport->setObjectName(QStringLiteral("contactSupportAction"));
    contactSupport->setEnabled(application.canContactSupport());
    QObject::connect(contactSupport, &QAction::triggered, &application, &PlenwickApplication::contactSupport);
    QAction* knowledgeBase = help->addAction(QObject::tr("Search &Knowledge Base"));
    knowledgeBase->setObjectName(QStringLiteral("searchKnowledgeBaseAction"));
    knowledgeBase->setEnabled(application.canSearchKnowledgeBase());
    QObject::connect(knowledgeBase, &QAction::triggered, &application, &PlenwickApplication::searchKnowledgeBase);

    // Added to the window itself, the actions keep their shortcuts without depending on a visible
    // menu, even when no File menu was found above.
    for (QAction* action : {startLogAnalyzer, startScheduleEditor, preferences})
        window->addAction(action);
    return window;
}

}  // namespace tools
