#pragma once
// A help desk on 127.0.0.1 for tests: the REST rows the support client speaks, with users,
// tickets, field options and uploads in memory, over HTTP or TLS. Every request is recorded;
// the reply to a request can be scripted (a status and body, an HTML error page, small paced
// pieces, a dropped connection, no answer at all).
//
// Authorisation as the desk checks it: the agent rows want "Basic" of "<agent e-mail>/<credential>";
// a new ticket wants "<requester e-mail>/<credential>"; a person's own ticket list and comments
// want "<e-mail>:<password>" of a user with that password. Anything else gets 401.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace fakedesk {

struct RecordedRequest {
    std::string method;
    std::string path;     // as sent, percent-escapes kept
    std::string rawQuery; // as sent, after "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const; // first of that name (case-insensitive), or ""
    bool hasHeader(const std::string& name) const;
};

struct User {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    bool verified = false;
    std::int64_t organization = 0; // 0: none
    std::string password;          // the desk password of the person; empty: cannot sign in
    std::int64_t identity = 0;     // the id of the user's e-mail identity
};

struct Ticket {
    std::int64_t id = 0;
    std::string subject;
    std::string status = "open";
    std::string applicationTag = "corvane_video"; // empty: the field has no value
    std::string requester;                        // e-mail
    std::int64_t organization = 0;
    std::vector<std::string> copied; // e-mails of the people copied on it
    std::vector<std::string> comments;
    std::vector<std::string> uploads; // tokens
    std::string requestBody;          // the body that created it or last commented on it
};

struct Upload {
    std::string token;
    std::string fileName;
    std::string contentType;
    std::string bytes;
};

struct Reply {
    enum class Kind { Answer, Paced, Drop, NoAnswer };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::size_t pieceSize = 1; // Paced: bytes per piece

    static Reply answer(int status, std::string body, std::string contentType = "application/json");
    static Reply htmlPage(int status);
    static Reply paced(std::string body, std::size_t pieceSize);
    static Reply drop();
    static Reply noAnswer();
};

struct TlsIdentity {
    std::string certificatePath;
    std::string keyPath;
};

// Test certificates made with the openssl command: a CA, a desk certificate it signed for
// 127.0.0.1 and localhost, one it signed for another name, and a self-signed one.
struct TestCertificates {
    std::string folder;
    std::string caCertificate;
    TlsIdentity desk, wrongName, selfSigned;
    // Makes them in `folder` (once per folder); false when the openssl command failed.
    bool make(const std::string& folder);
};

class FakeHelpDesk {
public:
    static constexpr const char* kAgentEmail = "agent@desk.test";
    static constexpr const char* kCredential = "token:s3cr3t-Credential";

    explicit FakeHelpDesk(const TlsIdentity* tls = nullptr);
    ~FakeHelpDesk();
    FakeHelpDesk(const FakeHelpDesk&) = delete;
    FakeHelpDesk& operator=(const FakeHelpDesk&) = delete;

    // Starts listening on a free port of 127.0.0.1; `host` names it in address() and in the
    // answers ("127.0.0.1" or "localhost").
    void start(const std::string& host = "127.0.0.1");
    void stop();
    std::string address() const; // scheme, host and port

    // ---- the desk's content ----
    std::int64_t addUser(User user);                 // id and identity given when 0
    std::int64_t addTicket(Ticket ticket);           // id given when 0
    void confirmEmail(const std::string& email);     // the user followed the confirmation e-mail
    void setFieldOptions(const std::string& fieldID, std::vector<std::pair<std::string, std::string>> options);
    void setStandardFields(); // the three fields the window asks for, with a few options each
    std::vector<User> users() const;
    std::vector<Ticket> tickets() const;
    std::vector<Upload> uploads() const;
    std::vector<std::int64_t> verificationMails() const; // identity ids mailed

    // ---- what came in ----
    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    // The next request of `method` whose path (without query) is `path` gets `reply` (in order,
    // once each).
    void script(const std::string& method, const std::string& path, Reply reply);
    // Ends every NoAnswer wait.
    void releaseWaits();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Base64 as a Basic authorization value carries it.
std::string base64(const std::string& bytes);
std::string basicAuthorization(const std::string& userAndPassword);

} // namespace fakedesk
