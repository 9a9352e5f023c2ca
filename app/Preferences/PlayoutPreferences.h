#pragma once
// The program's preferences window as the application's PreferencesWindowService: made on the
// first use over the application's preferences, playout controller, timecode source, language
// table, documents and timecode window, then kept until the program ends.
#include "LaterServices.h"

#include <memory>

class CCorvaneApplication;
class CPreferencesController;
class PreferencesOutputs;
class PreferencesTimecode;

class PlayoutPreferencesWindow final : public PreferencesWindowService {
public:
    explicit PlayoutPreferencesWindow(CCorvaneApplication& application);
    ~PlayoutPreferencesWindow() override;
    // Shows the window and rebuilds the output lists for the stored standard.
    void editPreferences() override;
    void showPreferences() override;
    // Null before the first use.
    CPreferencesController* controller() const { return mController.get(); }
    CPreferencesController& makeController();

private:
    CCorvaneApplication& mApplication;
    std::unique_ptr<PreferencesOutputs> mOutputs;
    std::unique_ptr<PreferencesTimecode> mTimecode;
    std::unique_ptr<CPreferencesController> mController;
};
