#pragma once
// Corvane Tools' application base: the support host of support::ApplicationBase with the support
// library's version "1.0.2", a support window made at launch only, and never the view of the
// playlists involved.
#include "ApplicationBase.h"

namespace tools {

class PlenwickApplication : public support::ApplicationBase {
    Q_OBJECT
public:
    using SupportServices = support::SupportServicesOf<PlenwickApplication>;

    explicit PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent = nullptr)
        : ApplicationBase(identity, {"1.0.2", false}, parent)
    {
    }

    void setSupportServices(SupportServices services) { setSupportServicesOf(*this, std::move(services)); }
};

}  // namespace tools
