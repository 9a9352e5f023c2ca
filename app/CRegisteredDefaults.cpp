/*
 * Builds the table of fallback preference values and hands it to a Defaults object, either the one
 * passed in or the process-wide one. Both ways of registering end in the same table, which is
 * built anew on each call because the class keeps no state. Building it also works out the log
 * folder path, so it touches the disk and may print a warning.
 */
#include "CRegisteredDefaults.h"

#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QStandardPaths>

using platform::plist::Array;
using platform::plist::Dictionary;

platform::plist::Dictionary CRegisteredDefaults::dictionary() {
    Dictionary d;
    d.set("Audio Outputs Languages", Array(8, -1));
    d.set("Video Standard Name", "SD 50Hz (PAL)");
    d.set("Serial Port", "");
    d.set("Path Prefix", "");
    d.set("Default Logo Overlay File Name", "");
    d.set("Logos Folder Path", "");
    d.set("Restart Document Path", "");
    d.set("Schedule File Path", "/Schedule.txt");
    d.set("Date Time Format", "%Y-%m-%d  %H:%M:%S");
    d.set("Schedule Date Time Format", "%d/%m  %H:%M:%S (%a)");
    d.set("Audio Output", "Blackmagic Audio");
    d.set("Video Output", "Blackmagic Video Output");
    d.set("Video Output Mode", "Blackmagic PAL - 8 Bit");
    // The one value that is computed rather than written out: it depends on the user's documents
    // folder. The other entries are the same on every machine.
    d.set("As Run Logs Folder Path", defaultLogsFolderPath().toStdString());
    d.set("Default Action", "None");
    d.set("ImportUTF8ASCII", false);
    d.set("Audio Pairs", 0);
    d.set("Display Date Time", false);
    d.set("Preferences Initialized", false);
    d.set("Enable Scheduling", false);
    d.set("Floating Timecode Window", false);
    d.set("Enable Logo Overlay", false);
    d.set("Default Should Overlay Logo", true);
    // The decimal point matters here: this literal is a double, as are "Restart Item Position" and
    // "VideoBuffer", while "Video Format" and the clip positions are ints.
    d.set("Default Sample Rate", 48000.0);
    d.set("Restart Item Position", 0.0);
    d.set("Video Format", 0);
    d.set("VideoBuffer", 10.0);
    d.set("Time Code Offset", -13);
    d.set("Video Overlay Mode Index", 8);
    d.set("Restart Item Index", -1);
    d.set("Default Clip End Behaviour", 0);
    d.set("Should Open Untitled File", true);
    d.set("Loop By Default", false);
    d.set("Chain By Default", true);
    d.set("Cue By Default", false);
    d.set("Generate Logs", false);
    d.set("Log_actions_in_as_run_logs", false);
    d.set("Log_logo_in_as_run_logs", false);
    d.set("Log_metadata_in_as_run_logs", false);
    d.set("Wait For Logo", false);
    d.set("Enforce Audio Languages", false);
    d.set("Update Start Times While Playing", false);
    d.set("Audio Cut", false);
    d.set("Default Horizontal Clip Position", 0);
    d.set("Default Vertical Clip Position", 0);
    d.set("Default Horizontal Clip Size", 0);
    d.set("Default Vertical Clip Size", 0);
    return d;
}

void CRegisteredDefaults::registerDefaults(platform::defaults::Defaults& defaults) {
    defaults.registerDefaults(dictionary());
}

void CRegisteredDefaults::registerDefaults() { registerDefaults(platform::defaults::Defaults::standard()); }

QString CRegisteredDefaults::defaultLogsFolderPath() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Corvane Video Logs";
    // mkpath() also succeeds when the folder already exists, so repeated calls stay quiet. A
    // failure is only logged and the path is returned all the same, so a caller cannot take the
    // folder's existence for granted.
    if (!QDir().mkpath(path)) qWarning("Cannot create the as-run log folder \"%s\"", qPrintable(path));
    return path;
}
