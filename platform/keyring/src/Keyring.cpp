/*
 * Implements the two secret stores and the blocking helper around them. The desktop store starts
 * one QtKeychain job per operation and turns its outcome into a Result when the job finishes; the
 * memory store works out its Result at once and posts it through a zero timer. Both need a running
 * event loop on the calling thread to deliver answers, which waitFor supplies for callers that
 * have none.
 */
#include "platform/keyring/Keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace platform::keyring {

namespace {

// Folds QtKeychain's error codes into the Status values; codes not named here become Failed. A
// failed Result leaves with a reason, the general text standing in when the job gives none. The
// secret is not filled in here, since only a read job has one.
Result resultOf(const QKeychain::Job& job)
{
    Result result;
    switch (job.error()) {
    case QKeychain::NoError: result.status = Status::Ok; break;
    case QKeychain::EntryNotFound: result.status = Status::NotFound; break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: result.status = Status::NoBackend; break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: result.status = Status::Denied; break;
    default: result.status = Status::Failed; break;
    }
    if (!result.ok()) {
        result.reason = job.errorString();
        if (result.reason.isEmpty())
            result.reason = QStringLiteral("The keyring could not be used");
    }
    return result;
}

template <typename JobType>
JobType* makeJob(const QString& service, const QString& account)
{
    auto* job = new JobType(service);
    // The job deletes itself after it has finished, so nobody else may delete it or keep the
    // pointer; its results have to be taken inside the finished handler.
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // a secret never goes to a plain file
    job->setKey(account);
    return job;
}

// A zero timer fires on the next pass of the caller's event loop, which keeps the promise that a
// callback never runs inside the call.
void later(Callback done, Result result)
{
    QTimer::singleShot(0, [done = std::move(done), result = std::move(result)] { done(result); });
}

} // namespace

void KeychainStore::read(const QString& service, const QString& account, Callback done)
{
    auto* job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    // Connected before start() so that the end of the job cannot be missed. The cast below holds
    // because this handler is attached to a ReadPasswordJob.
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        Result result = resultOf(*finished);
        if (result.ok())
            result.secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
        done(result);
    });
    job->start();
}

void KeychainStore::write(const QString& service, const QString& account, const QByteArray& secret,
                          Callback done)
{
    auto* job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setBinaryData(secret);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = std::move(done)](QKeychain::Job* finished) { done(resultOf(*finished)); });
    job->start();
}

void KeychainStore::remove(const QString& service, const QString& account, Callback done)
{
    auto* job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = std::move(done)](QKeychain::Job* finished) { done(resultOf(*finished)); });
    job->start();
}

Result MemoryStore::failure() const
{
    Result result;
    result.status = mFailure;
    result.reason = QStringLiteral("The keyring could not be used");
    return result;
}

void MemoryStore::read(const QString& service, const QString& account, Callback done)
{
    if (mFailure != Status::Ok)
        return later(std::move(done), failure());
    // The answer is fixed now, not when the callback runs: a write or remove made in between does
    // not change it.
    Result result;
    auto found = mSecrets.find({service, account});
    if (found == mSecrets.end()) {
        result.status = Status::NotFound;
        result.reason = QStringLiteral("No secret is stored");
    } else {
        result.status = Status::Ok;
        result.secret = found->second;
    }
    later(std::move(done), result);
}

void MemoryStore::write(const QString& service, const QString& account, const QByteArray& secret,
                        Callback done)
{
    if (mFailure != Status::Ok)
        return later(std::move(done), failure());
    mSecrets[{service, account}] = secret;
    later(std::move(done), Result{Status::Ok, {}, {}});
}

void MemoryStore::remove(const QString& service, const QString& account, Callback done)
{
    if (mFailure != Status::Ok)
        return later(std::move(done), failure());
    // erase answers how many entries went, 0 or 1, so removing an absent secret reports NotFound.
    const bool had = mSecrets.erase({service, account}) != 0;
    later(std::move(done), Result{had ? Status::Ok : Status::NotFound, {}, {}});
}

Result waitFor(const std::function<void(Callback)>& operation)
{
    auto state = std::make_shared<std::pair<bool, Result>>();
    QEventLoop loop;
    operation([state, &loop](const Result& result) {
        state->first = true;
        state->second = result;
        loop.quit();
    });
    // quit() has no effect on a loop that has not started, so exec() is skipped if the operation
    // answered during the call; otherwise the wait would not end.
    if (!state->first)
        loop.exec();
    return state->second;
}

} // namespace platform::keyring
