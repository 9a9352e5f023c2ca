/*
 * Plays a help desk with a JSON API on the loopback address, over HTTP or HTTPS, so that tests can
 * run a client against a real socket. The constructor installs the routes, start binds a port and
 * listens on a thread of its own, and stop ends both. Requests are recorded, then answered either
 * by a reply scripted for that method and path or by a route working on users, tickets and uploads
 * in memory. Handlers and the test's thread share that state under one mutex. Certificates for
 * HTTPS must be made before a TLS desk is constructed.
 */
#include "FakeHelpDesk.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace fakedesk {

using json = nlohmann::ordered_json;

namespace {

// The position of a character is its six-bit value: A is 0 and / is 63. Encoding indexes the
// table, and decoding searches it as a zero-terminated string.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gathers six bits per character and gives out a byte as soon as eight are there. For "QQ==": Q is
// 16, the second Q makes 16 * 64 + 16 = 1040 with 12 bits, and 1040 >> 4 = 65 gives "A". The first
// = ends the text and leftover bits are dropped.
bool decodeBase64(const std::string& text, std::string& out)
{
    int value = 0, bits = 0;
    out.clear();
    for (char c : text) {
        if (c == '=')
            break;
        const char* at = std::strchr(kAlphabet, c);
        // strchr also finds the terminating zero, so a zero character in the text would pass as
        // value 64 without its own test.
        if (!at || c == 0)
            return false;
        value = (value << 6) | static_cast<int>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return true;
}

// The parameter is unsigned because tolower is undefined for negative values, which a plain char
// above 127 can have.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// The count starts at -6, so it reaches zero or more exactly when a six-bit group is complete. For
// "A" (65) it becomes 2 and 65 >> 2 = 16 gives Q; the two remaining bits, filled up with zeros,
// give 16 again, and padding makes it "QQ==". Empty input gives an empty string.
std::string base64(const std::string& bytes)
{
    std::string out;
    int value = 0, bits = -6;
    for (unsigned char c : bytes) {
        value = (value << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out.push_back(kAlphabet[(value >> bits) & 0x3F]);
            bits -= 6;
        }
    }
    if (bits > -6)
        out.push_back(kAlphabet[((value << 8) >> (bits + 8)) & 0x3F]);
    while (out.size() % 4)
        out.push_back('=');
    return out;
}

// The caller chooses the separator inside the pair: the desk expects a slash before its credential
// and a colon before a user's password.
std::string basicAuthorization(const std::string& userAndPassword) { return "Basic " + base64(userAndPassword); }

// Header names are compared without regard to case, and the first match wins. An absent header and
// an empty one both give "", so use hasHeader to tell them apart.
std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return true;
    return false;
}

Reply Reply::answer(int status, std::string body, std::string contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

// An HTML body where the client expects JSON, as a proxy or a broken server would send.
Reply Reply::htmlPage(int status)
{
    return answer(status, "<html><head><title>" + std::to_string(status) + "</title></head><body>Something went wrong</body></html>",
                  "text/html");
}

// The piece size is at least 1, because pieces of 0 bytes would never move the transfer forward.
Reply Reply::paced(std::string body, std::size_t pieceSize)
{
    Reply reply;
    reply.kind = Kind::Paced;
    reply.body = std::move(body);
    reply.pieceSize = std::max<std::size_t>(pieceSize, 1);
    return reply;
}

// The body breaks off: scriptedReply announces more bytes than it sends and then lets the
// connection close.
Reply Reply::drop()
{
    Reply reply;
    reply.kind = Kind::Drop;
    return reply;
}

// The request is held open until releaseWaits is called or 20 seconds have passed, which lets a
// test reach the client's timeout or cancel path.
Reply Reply::noAnswer()
{
    Reply reply;
    reply.kind = Kind::NoAnswer;
    return reply;
}

// Sets the paths first, so they are filled in even when the files are already there. The
// self-signed certificate is made last and only if the steps before it succeeded, so its presence
// marks a finished folder and the slow key generation is skipped.
bool TestCertificates::make(const std::string& where)
{
    namespace fs = std::filesystem;
    folder = where;
    caCertificate = folder + "/ca.pem";
    desk = {folder + "/desk.pem", folder + "/desk.key"};
    wrongName = {folder + "/wrong.pem", folder + "/wrong.key"};
    selfSigned = {folder + "/self.pem", folder + "/self.key"};
    if (fs::exists(selfSigned.certificatePath))
        return true;
    fs::create_directories(folder);
    // The quotes let the shell take a folder with spaces as one word; the folder name itself must
    // not contain a single quote.
    const std::string q = "'";
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    const std::string dir = q + folder + q;
    const std::string days = " -days 2 ";
    // The test authority signs itself and is marked as a CA with the right to sign certificates,
    // which verifying clients require of an issuer.
    bool ok = run("cd " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem" + days
                  + "-subj '/CN=Corvane Test CA' -addext basicConstraints=critical,CA:TRUE"
                    " -addext keyUsage=critical,keyCertSign,cRLSign");
    // Makes a key and a request, then has the authority sign it. The alternative names go through
    // an extension file because openssl x509 -req does not by default copy extensions from the
    // request. The doubled backslashes leave \n for the shell's printf to turn into line ends.
    auto signedBy = [&](const std::string& name, const std::string& subjectAltName) {
        return run("cd " + dir + " && openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name
                   + ".csr -subj '/CN=" + name + "' && printf 'subjectAltName=" + subjectAltName
                   + "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " + name
                   + ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
                   + name + ".pem" + days + "-extfile " + name + ".ext");
    };
    ok = ok && signedBy("desk", "IP:127.0.0.1,DNS:localhost");
    // Signed by the same authority but for another host, so the name check is what has to fail,
    // not the chain.
    ok = ok && signedBy("wrong", "DNS:desk.invalid");
    // The reverse case: the names are right, but no authority the client knows has signed it.
    ok = ok && run("cd " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem" + days
                   + "-subj '/CN=127.0.0.1' -addext subjectAltName=IP:127.0.0.1,DNS:localhost");
    return ok;
}

// State shared by the server's threads and the test's thread. The mutex guards the collections,
// the ID counter and the release flag; the server, scheme, host and port are set before the
// listening thread starts and are read without it.
struct FakeHelpDesk::Impl {
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = 0;
    std::string host = "127.0.0.1";

    mutable std::mutex mutex;
    std::condition_variable released;
    // Once set it stays set, so a held request scripted after a release is answered at once.
    bool releaseWaits = false;
    std::vector<User> users;
    std::vector<Ticket> tickets;
    std::vector<Upload> uploads;
    // Keyed by the field's ID as text, just as it is cut from the URL; each option is a pair of
    // shown name and value.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> fields;
    // Holds identity IDs, not addresses, one entry for each verification mail asked for.
    std::vector<std::int64_t> mails;
    std::vector<RecordedRequest> requests;
    // Replies wait in the order they were scripted, under the method and the path without its
    // query.
    std::map<std::pair<std::string, std::string>, std::deque<Reply>> scripted;
    // One counter serves users, identities, tickets and uploads. It is raised before use, so the
    // first ID given out is 1001.
    std::int64_t nextID = 1000;

    std::string base() const
    {
        return std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(port);
    }
    std::string api() const { return base() + "/api/v2/"; }

    // ---- authorisation ----
    static std::string credentials(const httplib::Request& req)
    {
        const std::string value = req.get_header_value("Authorization");
        std::string decoded;
        // A missing header, another scheme and bad Base64 all end as an empty string, which none
        // of the checks below accepts.
        if (value.rfind("Basic ", 0) != 0 || !decodeBase64(value.substr(6), decoded))
            return {};
        return decoded;
    }
    // The whole pair must match exactly, including the case of the e-mail, unlike the look-ups by
    // e-mail further down.
    static bool isAgent(const httplib::Request& req)
    {
        return credentials(req) == std::string(kAgentEmail) + "/" + kCredential;
    }
    // "<e-mail>/<credential>": the e-mail, or "".
    static std::string emailWithCredential(const httplib::Request& req)
    {
        const std::string pair = credentials(req);
        const std::string suffix = std::string("/") + kCredential;
        // The length test comes first because the subtraction would wrap around for a shorter
        // pair. Equal length is refused too, since that would leave an empty e-mail.
        if (pair.size() <= suffix.size() || pair.compare(pair.size() - suffix.size(), suffix.size(), suffix) != 0)
            return {};
        return pair.substr(0, pair.size() - suffix.size());
    }
    // "<e-mail>:<password>" of a user with that password: the user, or null (mutex held).
    User* signedIn(const httplib::Request& req)
    {
        const std::string pair = credentials(req);
        // Only the first colon separates, so a password may itself contain colons.
        const auto colon = pair.find(':');
        if (colon == std::string::npos)
            return nullptr;
        User* user = userByEmail(pair.substr(0, colon));
        // A user without a password cannot sign in, not even by sending an empty one.
        if (!user || user->password.empty() || user->password != pair.substr(colon + 1))
            return nullptr;
        return user;
    }
    // The pointer leads into the vector, so the caller must hold the mutex while using it and must
    // not add users meanwhile: push_back may move the elements.
    User* userByEmail(const std::string& email)
    {
        for (User& user : users)
            if (lower(user.email) == lower(email))
                return &user;
        return nullptr;
    }
    User* userByID(std::int64_t id)
    {
        for (User& user : users)
            if (user.id == id)
                return &user;
        return nullptr;
    }
    Ticket* ticketByID(std::int64_t id)
    {
        for (Ticket& ticket : tickets)
            if (ticket.id == id)
                return &ticket;
        return nullptr;
    }

    // ---- answers ----
    json userJSON(const User& user) const
    {
        json j;
        j["id"] = user.id;
        j["url"] = api() + "users/" + std::to_string(user.id) + ".json";
        j["name"] = user.name;
        j["email"] = user.email;
        j["verified"] = user.verified;
        // An organization of 0 means none and is sent as null.
        j["organization_id"] = user.organization ? json(user.organization) : json(nullptr);
        j["role"] = "end-user";
        return j;
    }
    // The kind is the path segment in the URL: "requests" in the requester's view and "tickets" in
    // the agent's, for the same ticket.
    json ticketJSON(const Ticket& ticket, const char* kind) const
    {
        json j;
        j["url"] = api() + kind + "/" + std::to_string(ticket.id) + ".json";
        j["id"] = ticket.id;
        j["status"] = ticket.status;
        j["subject"] = ticket.subject;
        json fieldsJSON = json::array();
        json application;
        // The same ID is looked for when a ticket is created and is given options in
        // setStandardFields; the three places must agree.
        application["id"] = 246855;
        application["value"] = ticket.applicationTag.empty() ? json(nullptr) : json(ticket.applicationTag);
        fieldsJSON.push_back(application);
        j["custom_fields"] = fieldsJSON;
        return j;
    }
    static json listPage(const char* key, json items)
    {
        json j;
        // Counted before the move, which leaves the parameter without its items. The null
        // next_page tells the client that this page is the whole list.
        const std::size_t count = items.size();
        j[key] = std::move(items);
        j["next_page"] = nullptr;
        j["previous_page"] = nullptr;
        j["count"] = count;
        return j;
    }
    static void send(httplib::Response& res, int status, const json& body)
    {
        res.status = status;
        res.set_content(body.dump(), "application/json; charset=utf-8");
    }
    static void unauthorized(httplib::Response& res)
    {
        send(res, 401, json{{"error", "Couldn't authenticate you"}});
    }
    static void notFound(httplib::Response& res)
    {
        send(res, 404, json{{"error", "RecordNotFound"}, {"description", "Not found"}});
    }
    // On a parse error the 400 answer is already written, so the caller just returns.
    static bool parseBody(const httplib::Request& req, httplib::Response& res, json& body)
    {
        try {
            body = json::parse(req.body);
            return true;
        } catch (const std::exception&) {
            send(res, 400, json{{"error", "Unparseable JSON"}});
            return false;
        }
    }

    // Takes the mutex itself, so it must not be called with the mutex held. The target is split
    // undecoded: "/a?b=%20" gives the path "/a" and the query "b=%20", which lets tests check the
    // client's escaping.
    void record(const httplib::Request& req)
    {
        RecordedRequest r;
        r.method = req.method;
        const auto question = req.target.find('?');
        r.path = req.target.substr(0, question);
        r.rawQuery = question == std::string::npos ? std::string() : req.target.substr(question + 1);
        for (const auto& [key, value] : req.headers)
            r.headers.emplace_back(key, value);
        r.body = req.body;
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(std::move(r));
    }

    // Only looks; the reply stays in the queue until scriptedReply takes it.
    bool hasScript(const httplib::Request& req)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = scripted.find({req.method, req.path});
        return found != scripted.end() && !found->second.empty();
    }

    // The scripted reply for this request, if one waits; answers whether it was used.
    bool scriptedReply(const httplib::Request& req, httplib::Response& res)
    {
        Reply reply;
        {
            // The lock covers just the removal from the queue. Keeping it would block the other
            // handlers during the reply, and the NoAnswer case locks the same mutex again.
            std::lock_guard<std::mutex> lock(mutex);
            auto found = scripted.find({req.method, req.path});
            if (found == scripted.end() || found->second.empty())
                return false;
            reply = std::move(found->second.front());
            found->second.pop_front();
        }
        switch (reply.kind) {
        case Reply::Kind::Answer:
            res.status = reply.status;
            res.set_content(reply.body, reply.contentType);
            break;
        case Reply::Kind::Paced: {
            res.status = reply.status;
            // The provider runs after this method has returned and the reply is gone, so the
            // lambda shares ownership of the body.
            auto body = std::make_shared<std::string>(reply.body);
            const std::size_t piece = reply.pieceSize;
            res.set_content_provider(body->size(), reply.contentType,
                                     [body, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The last piece is cut to what is left: 10 bytes in
                                         // pieces of 4 go out as 4, 4 and 2. The short sleep keeps
                                         // the pieces apart in time.
                                         const std::size_t n = std::min(piece, body->size() - offset);
                                         std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                         sink.write(body->data() + offset, n);
                                         return true;
                                     });
            break;
        }
        case Reply::Kind::Drop:
            res.status = 200;
            // 4096 bytes are announced, but the first call sends only the 16 of an opened JSON
            // object. The next call comes with offset 16 and gives up.
            res.set_content_provider(4096, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("{\"users\":[{\"id\":", 16);
                    return true;
                }
                return false; // the connection closes with the body unfinished
            });
            break;
        case Reply::Kind::NoAnswer: {
            std::unique_lock<std::mutex> lock(mutex);
            // Waiting lets go of the mutex, so other requests are still served. The flag is tested
            // before sleeping and after each wake-up, which covers both an earlier release and a
            // spurious wake-up.
            released.wait_for(lock, std::chrono::seconds(20), [this] { return releaseWaits; });
            res.status = 504;
            res.set_content("{}", "application/json");
            break;
        }
        }
        return true;
    }

    // Wraps a route so that its request is on record before the route answers, even if the answer
    // is a refusal. Recording has finished with the mutex by the time the handler locks it.
    template <typename Handler>
    httplib::Server::Handler recorded(Handler handler)
    {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            record(req);
            handler(req, res);
        };
    }

    void install()
    {
        httplib::Server& s = *server;
        s.set_keep_alive_timeout(2);
        // A scripted reply goes out before the body is read; every other request is recorded by
        // its row, body included, before the row answers.
        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!hasScript(req))
                return httplib::Server::HandlerResponse::Unhandled;
            // The body has not been read at this point, so a request answered by a script is
            // recorded with an empty one.
            record(req);
            scriptedReply(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });

        s.Get("/home", recorded([](const httplib::Request&, httplib::Response& res) { res.set_content("<html>desk</html>", "text/html"); }));

        s.Get(R"(/api/v2/ticket_fields/(\d+)\.json)", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            std::lock_guard<std::mutex> lock(mutex);
            const std::string id = req.matches[1];
            auto found = fields.find(id);
            // A field without options set by the test does not exist for the client and gives 404.
            if (found == fields.end())
                return notFound(res);
            json field;
            field["url"] = api() + "ticket_fields/" + id + ".json";
            field["id"] = std::stoll(id);
            field["type"] = "tagger";
            field["title"] = "Field " + id;
            json options = json::array();
            for (const auto& [name, value] : found->second)
                options.push_back(json{{"name", name}, {"value", value}});
            field["custom_field_options"] = options;
            send(res, 200, json{{"ticket_field", field}});
        }));

        s.Get("/api/v2/users/search.json", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            std::lock_guard<std::mutex> lock(mutex);
            json found = json::array();
            // The query is compared as a whole e-mail address. No match is still a 200 with an
            // empty list, not a 404.
            if (User* user = userByEmail(req.get_param_value("query")))
                found.push_back(userJSON(*user));
            send(res, 200, listPage("users", found));
        }));

        s.Post("/api/v2/users.json", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            json body;
            if (!parseBody(req, res, body))
                return;
            std::lock_guard<std::mutex> lock(mutex);
            const json user = body.value("user", json::object());
            const std::string email = user.value("email", "");
            // An address already in use, in whatever case, is refused like a missing one, so this
            // route cannot create a second user for it.
            if (email.empty() || userByEmail(email))
                return send(res, 422, json{{"error", "RecordInvalid"}, {"description", "Record validation errors"}});
            User created;
            // The user and its e-mail identity get separate numbers, for example 1001 and 1002, so
            // a client that mixes them up is noticed.
            created.id = ++nextID;
            created.identity = ++nextID;
            created.name = user.value("name", "");
            created.email = email;
            created.verified = user.value("verified", false);
            users.push_back(created);
            send(res, 201, json{{"user", userJSON(created)}});
        }));

        s.Put(R"(/api/v2/users/(\d+)\.json)", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            json body;
            if (!parseBody(req, res, body))
                return;
            std::lock_guard<std::mutex> lock(mutex);
            User* user = userByID(std::stoll(req.matches[1]));
            if (!user)
                return notFound(res);
            // Only the verified flag can be changed here; if the body leaves it out, it keeps its
            // value.
            user->verified = body.value("user", json::object()).value("verified", user->verified);
            send(res, 200, json{{"user", userJSON(*user)}});
        }));

        s.Get("/api/v2/requests.json", recorded([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            // This list belongs to the user, so it asks for e-mail and password instead of the
            // agent's credential. The lock is taken first because signedIn returns a pointer into
            // the users.
            User* user = signedIn(req);
            if (!user)
                return unauthorized(res);
            json items = json::array();
            for (const Ticket& ticket : tickets)
                if (lower(ticket.requester) == lower(user->email))
                    items.push_back(ticketJSON(ticket, "requests"));
            send(res, 200, listPage("requests", items));
        }));

        s.Get(R"(/api/v2/organizations/(\d+)/tickets\.json)", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            std::lock_guard<std::mutex> lock(mutex);
            const std::int64_t organization = std::stoll(req.matches[1]);
            json items = json::array();
            for (const Ticket& ticket : tickets)
                if (ticket.organization == organization)
                    items.push_back(ticketJSON(ticket, "tickets"));
            send(res, 200, listPage("tickets", items));
        }));

        s.Get(R"(/api/v2/users/(\d+)/tickets/ccd\.json)", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            std::lock_guard<std::mutex> lock(mutex);
            // The user is looked up first because the path carries an ID while tickets keep the
            // e-mail addresses of those copied.
            User* user = userByID(std::stoll(req.matches[1]));
            if (!user)
                return notFound(res);
            json items = json::array();
            for (const Ticket& ticket : tickets)
                for (const std::string& email : ticket.copied)
                    if (lower(email) == lower(user->email))
                        items.push_back(ticketJSON(ticket, "tickets"));
            send(res, 200, listPage("tickets", items));
        }));

        s.Post("/api/v2/uploads.json", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            std::lock_guard<std::mutex> lock(mutex);
            Upload upload;
            // The counter is raised once, and token and attachment share the number: "tok1001"
            // goes with attachment 1001.
            upload.token = "tok" + std::to_string(++nextID);
            upload.fileName = req.get_param_value("filename");
            upload.contentType = req.get_header_value("Content-Type");
            upload.bytes = req.body;
            uploads.push_back(upload);
            json attachment;
            attachment["url"] = api() + "attachments/" + std::to_string(nextID) + ".json";
            attachment["id"] = nextID;
            attachment["file_name"] = upload.fileName;
            attachment["size"] = upload.bytes.size();
            json inner;
            inner["token"] = upload.token;
            inner["attachment"] = attachment;
            send(res, 201, json{{"upload", inner}});
        }));

        s.Post("/api/v2/requests.json", recorded([this](const httplib::Request& req, httplib::Response& res) {
            // Any e-mail goes with the desk's credential, so a ticket can be filed for someone who
            // is not yet a user.
            const std::string email = emailWithCredential(req);
            if (email.empty())
                return unauthorized(res);
            json body;
            if (!parseBody(req, res, body))
                return;
            std::lock_guard<std::mutex> lock(mutex);
            const json request = body.value("request", json::object());
            Ticket ticket;
            ticket.id = ++nextID;
            ticket.subject = request.value("subject", "");
            ticket.status = "new";
            ticket.requester = email;
            // The raw text is kept so that tests can look at exactly what the client sent.
            ticket.requestBody = req.body;
            const json comment = request.value("comment", json::object());
            ticket.comments.push_back(comment.value("body", ""));
            // Only a single token given as a string is taken; a list of tokens is passed over.
            if (comment.contains("uploads") && comment["uploads"].is_string())
                ticket.uploads.push_back(comment["uploads"].get<std::string>());
            for (const json& field : request.value("custom_fields", json::array()))
                if (field.value("id", 0) == 246855 && field["value"].is_string())
                    ticket.applicationTag = field["value"].get<std::string>();
            // The organization is copied from the requester at this moment; an unknown requester
            // leaves the ticket's default.
            if (User* user = userByEmail(email))
                ticket.organization = user->organization;
            tickets.push_back(ticket);
            send(res, 201, json{{"request", ticketJSON(ticket, "requests")}});
        }));

        s.Put(R"(/api/v2/requests/(\d+)\.json)", recorded([this](const httplib::Request& req, httplib::Response& res) {
            json body;
            std::lock_guard<std::mutex> lock(mutex);
            User* user = signedIn(req);
            if (!user)
                return unauthorized(res);
            Ticket* ticket = ticketByID(std::stoll(req.matches[1]));
            // Someone else's ticket gets the same 404 as a missing one, so the answer does not
            // reveal that it exists.
            if (!ticket || lower(ticket->requester) != lower(user->email))
                return notFound(res);
            if (!parseBody(req, res, body))
                return;
            const json comment = body.value("request", json::object()).value("comment", json::object());
            ticket->comments.push_back(comment.value("body", ""));
            if (comment.contains("uploads") && comment["uploads"].is_string())
                ticket->uploads.push_back(comment["uploads"].get<std::string>());
            // Comments and uploads are added to the ticket, but the raw body is replaced: after an
            // update it is that of the latest request.
            ticket->requestBody = req.body;
            send(res, 200, json{{"request", ticketJSON(*ticket, "requests")}});
        }));

        s.Get(R"(/api/v2/users/(\d+)/identities\.json)", recorded([this](const httplib::Request& req, httplib::Response& res) {
            if (!isAgent(req))
                return unauthorized(res);
            std::lock_guard<std::mutex> lock(mutex);
            User* user = userByID(std::stoll(req.matches[1]));
            if (!user)
                return notFound(res);
            json identity;
            identity["url"] = api() + "users/" + std::to_string(user->id) + "/identities/" + std::to_string(user->identity) + ".json";
            identity["id"] = user->identity;
            identity["user_id"] = user->id;
            identity["type"] = "email";
            identity["value"] = user->email;
            identity["verified"] = user->verified;
            identity["primary"] = true;
            send(res, 200, listPage("identities", json::array({identity})));
        }));

        s.Put(R"(/api/v2/users/(\d+)/identities/(\d+)/request_verification\.json)", recorded([this](const httplib::Request& req, httplib::Response& res) {
                  if (!isAgent(req))
                      return unauthorized(res);
                  std::lock_guard<std::mutex> lock(mutex);
                  User* user = userByID(std::stoll(req.matches[1]));
                  // The identity must belong to the user named in the path; two existing IDs that
                  // do not go together give 404.
                  if (!user || user->identity != std::stoll(req.matches[2]))
                      return notFound(res);
                  // Asking for the mail does not verify the user; that takes confirmEmail or an
                  // update by the agent.
                  mails.push_back(user->identity);
                  res.status = 200;
              }));
    }
};

// The identity is used only during construction, to pick the server type, and its files must
// already exist. The routes are the same with and without TLS.
FakeHelpDesk::FakeHelpDesk(const TlsIdentity* tls) : d(std::make_unique<Impl>())
{
    if (tls) {
        d->server = std::make_unique<httplib::SSLServer>(tls->certificatePath.c_str(), tls->keyPath.c_str());
        d->tls = true;
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    d->install();
}

// Destroying a thread that is still joinable would end the process, so the destructor always stops
// first.
FakeHelpDesk::~FakeHelpDesk() { stop(); }

void FakeHelpDesk::start(const std::string& host)
{
    d->host = host;
    d->port = d->server->bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
}

// Does nothing if the desk was not started or has already been stopped. Held requests are released
// first, since the join would otherwise wait for them for up to 20 seconds.
void FakeHelpDesk::stop()
{
    if (!d->thread.joinable())
        return;
    releaseWaits();
    d->server->stop();
    d->thread.join();
}

std::string FakeHelpDesk::address() const { return d->base(); }

// IDs set by the test are kept, and zeros are replaced from the counter. The returned ID is the
// one to use in paths.
std::int64_t FakeHelpDesk::addUser(User user)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!user.id)
        user.id = ++d->nextID;
    if (!user.identity)
        user.identity = ++d->nextID;
    d->users.push_back(user);
    return user.id;
}

std::int64_t FakeHelpDesk::addTicket(Ticket ticket)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!ticket.id)
        ticket.id = ++d->nextID;
    d->tickets.push_back(ticket);
    return ticket.id;
}

// Replaces the options the field had before.
void FakeHelpDesk::setFieldOptions(const std::string& fieldID, std::vector<std::pair<std::string, std::string>> options)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->fields[fieldID] = std::move(options);
}

// The first text of each pair is what a person sees, the second is the value that a ticket
// carries.
void FakeHelpDesk::setStandardFields()
{
    setFieldOptions("246855", {{"Corvane Video", "corvane_video"}, {"Corvane Tools", "corvane_tools"}});
    setFieldOptions("254783", {{"10.5", "10.5"}, {"6.1", "6.1"}});
    setFieldOptions("263331", {{"Workstation", "workstation"}, {"Standard PC (Q35)", "standard_pc_(q35)"}});
}

// Like the getters below, returns a copy made under the lock, so the test can go through it while
// requests keep arriving; later changes do not show in it.
std::vector<User> FakeHelpDesk::users() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->users;
}

std::vector<Ticket> FakeHelpDesk::tickets() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->tickets;
}

std::vector<Upload> FakeHelpDesk::uploads() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->uploads;
}

std::vector<std::int64_t> FakeHelpDesk::verificationMails() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->mails;
}

std::vector<RecordedRequest> FakeHelpDesk::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

// Forgets the record only; users, tickets and waiting scripts stay.
void FakeHelpDesk::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

// Each reply is used once. When the queue for this method and path is empty, the ordinary route
// answers again, so one scripted failure followed by a success tests a retry.
void FakeHelpDesk::script(const std::string& method, const std::string& path, Reply reply)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scripted[{method, path}].push_back(std::move(reply));
}

// Plays the user following the link in the verification mail; an unknown address changes nothing.
void FakeHelpDesk::confirmEmail(const std::string& email)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (User* user = d->userByEmail(email))
        user->verified = true;
}

void FakeHelpDesk::releaseWaits()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing it between its test and its
        // sleep. The lock is gone before the notification, so woken threads can go on at once.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->releaseWaits = true;
    }
    d->released.notify_all();
}

} // namespace fakedesk
