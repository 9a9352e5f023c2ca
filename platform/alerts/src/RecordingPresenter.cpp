/*
 * Records a copy of each alert, then takes its answer from a first-in, first-out queue.
 */
#include "platform/alerts/Alert.h"

namespace platform::alerts {

int RecordingPresenter::present(const Alert& alert)
{
    mAlerts.push_back(alert);
    if (mAnswers.empty())
        return 0;
    int answer = mAnswers.front();
    mAnswers.pop_front();
    return answer;
}

} // namespace platform::alerts
