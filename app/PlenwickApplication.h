#pragma once
// Corvane Video's application base: the support host of support::ApplicationBase with the
// support library's version "1.0.3" and a support window that Contact Support makes when
// launching has made none.
#include "ApplicationBase.h"

class PlenwickApplication : public support::ApplicationBase {
    Q_OBJECT
public:
    using SupportServices = support::SupportServicesOf<PlenwickApplication>;

    explicit PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent = nullptr)
        : ApplicationBase(identity, {"1.0.3", true}, parent)
    {
    }

    void setSupportServices(SupportServices services) { setSupportServicesOf(*this, std::move(services)); }
};
