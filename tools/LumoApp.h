#pragma once
// The application object of Corvane Tools: its own preferences with the registered defaults, the
// Finder label colours and the XML date formatter from its start, the support files it offers,
// and at launch the main window over the main controller. The program reads no command line.
#include "PlenwickApplication.h"
#include "Shell/CorvaneTools.h"
#include "Shell/XMLDateFormatter.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QWidget;

namespace platform::alerts {
class MessageBoxPresenter;
class Presenter;
}
namespace platform::defaults {
class Defaults;
}

namespace tools {

class LumoApp : public PlenwickApplication {
    Q_OBJECT
public:
    struct Services {
        // The program's preferences; its own file ("com.plenwickmedia.CorvaneTools") when null.
        platform::defaults::Defaults* defaults = nullptr;
        // The alerts; message boxes when null.
        platform::alerts::Presenter* presenter = nullptr;
        SupportServices support;
        // The tools' windows; the preferences window is filled in when none is given.
        CorvaneTools::Factories tools;
        // The preferences window's folder chooser; the platform's dialog when empty.
        std::function<QString(QWidget* parent, const QString& startFolder)> chooseFolder;
    };

    explicit LumoApp(const platform::appbase::ProgramIdentity& identity);
    LumoApp(const platform::appbase::ProgramIdentity& identity, Services services);
    ~LumoApp() override;

    // Registers the program's defaults, before anything reads a preference.
    static void initialize(platform::defaults::Defaults& defaults);

    void finishLaunching() override;

    QString XMLStringWithDate(const QDateTime& date) const { return mXMLDateFormatter.XMLStringWithDate(date); }
    std::optional<QDateTime> dateWithXMLString(const QString& text) const
    {
        return mXMLDateFormatter.dateWithXMLString(text);
    }
    const XMLDateFormatter& xmlDateFormatter() const { return mXMLDateFormatter; }

    // The schedule file when one was saved or opened ("scheduleFilePath"); none otherwise. The
    // date is not looked at.
    QStringList supportFilePathsWithDate(const QDate& date) const override;

    platform::defaults::Defaults& defaults() { return *mDefaults; }
    platform::alerts::Presenter& presenter() { return *mPresenter; }
    CorvaneTools& corvaneTools() { return *mCorvaneTools; }
    QMainWindow* mainWindow() const { return mWindow.get(); }

    // The quit item and its key: the schedule editor asks about rows not saved first, and a
    // Cancel keeps the program running. The termination signals quit without asking.
    void quitRequested();

private:
    std::unique_ptr<platform::defaults::Defaults> mOwnDefaults;
    platform::defaults::Defaults* mDefaults = nullptr;
    std::unique_ptr<platform::alerts::MessageBoxPresenter> mMessageBoxes;
    platform::alerts::Presenter* mPresenter = nullptr;
    XMLDateFormatter mXMLDateFormatter;
    std::unique_ptr<CorvaneTools> mCorvaneTools;
    std::unique_ptr<QMainWindow> mWindow;
    bool mReviewingQuit = false;
};

}  // namespace tools
