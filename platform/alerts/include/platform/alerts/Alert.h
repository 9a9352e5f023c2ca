#pragma once
// Alerts: a style, a title, a text and buttons; showing one answers the index of the button
// pressed. The logic of the programs asks through a Presenter, so that tests record the alerts
// and answer them, and the windows show them as message boxes.
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace platform::alerts {

enum class AlertStyle { Informational, Warning, Critical };

struct Alert {
    AlertStyle style = AlertStyle::Warning;
    QString title;
    QString text;
    QStringList buttons; // the first is the default; an empty list shows one "OK"
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows the alert and waits for the answer: the index of the button pressed in
    // alert.buttons (0 for the implied "OK"), or -1 when it was dismissed without one.
    virtual int present(const Alert& alert) = 0;
};

// Keeps every alert shown and answers each with the next scripted index (0 when none is left).
class RecordingPresenter : public Presenter {
public:
    int present(const Alert& alert) override;

    void answerNext(int index) { mAnswers.push_back(index); }
    const std::vector<Alert>& alerts() const { return mAlerts; }
    void clear() { mAlerts.clear(); mAnswers.clear(); }

private:
    std::vector<Alert> mAlerts;
    std::deque<int> mAnswers;
};

} // namespace platform::alerts
