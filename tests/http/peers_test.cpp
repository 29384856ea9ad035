#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qz/core/ics_event_logger.h>
#include <qz/security/ics_security_center.h>

#include "http/fixture.h"

namespace {

using namespace testing;

struct Peers : test::HttpFixture {
    Peers() { test::writeFile(folder / "page", page); }

    static std::string encipher(const std::string& text) {
        return test::app()->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter()->encryptToHexWithDefaultKey(text);
    }

    /// Makes NAME.pem and NAME.key.
    void makeCertificate(const std::string& name, const std::string& options) {
        const std::string command = "openssl req -x509 -newkey ed25519 -subj /CN=" + name + " -out " + name +
                                    ".pem -keyout " + name + ".key " + options;
        ASSERT_EQ(test::run({"sh", "-c", "cd \"$0\" && " + command, folder.path()}).exitCode, 0);
    }

    const std::string page = std::string(5000, 'p');
};

TEST_F(Peers, HttpsChecksBothSidesWhenAsked) {
    makeCertificate("authority", "-nodes");
    makeCertificate("localhost", "-nodes -CA authority.pem -CAkey authority.key -addext subjectAltName=DNS:localhost");
    makeCertificate("client", "-passout pass:phrase -CA authority.pem -CAkey authority.key");
    const test::Nginx nginx(
        folder,
        "ssl_certificate localhost.pem; ssl_certificate_key localhost.key; ssl_client_certificate authority.pem; "
        "ssl_verify_client optional; return 200 $ssl_client_verify;",
        "ssl");

    auto request = make("GET", "https://127.0.0.1:" + nginx.port.text());
    EXPECT_EQ(send(request), "NONE");
    request.setVerifyCACertificate(true);
    EXPECT_THAT(send(request), EndsWith("(http_start 77).")) << "there is no cacert.pem beside the test";
    request.setCertCAPath(test::withBackslashes(folder / "authority.pem"));
    EXPECT_THAT(send(request), EndsWith("(http_start 60).")) << "the wrong host name";
    request.setURL("https://localhost:" + nginx.port.text());
    EXPECT_EQ(send(request), "NONE");

    request.setUseCertificate(true);
    request.setCertPath(folder / "client.pem");
    request.setCertKeyPath(folder / "client.key");
    request.setCertPassphrase(encipher("phrase"));
    EXPECT_EQ(send(request), "SUCCESS");
}

TEST_F(Peers, APipeWhereAFileIsReadFailsAtOnce) {
    // libcurl and OpenSSL would wait for the pipe's writer for good, past every time-out.
    makeCertificate("localhost", "-nodes -addext subjectAltName=DNS:localhost");
    const test::Nginx nginx(folder, "ssl_certificate localhost.pem; ssl_certificate_key localhost.key; return 200;",
                            "ssl");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    const std::string pipe = test::withBackslashes(folder / "pipe");
    const auto sendWith = [&](auto change) {
        auto request = make("GET", "https://localhost:" + nginx.port.text());
        request.setVerifyCACertificate(true);
        request.setCertCAPath(folder / "localhost.pem");
        request.setUseCertificate(true);
        request.setCertPath(folder / "localhost.pem");
        request.setCertKeyPath(folder / "localhost.key");
        change(request);
        return send(request);
    };
    EXPECT_EQ(sendWith([](CMHTTPRequest&) {}), "");
    EXPECT_EQ(sendWith([&](CMHTTPRequest& request) { request.setCertCAPath(pipe); }),
              "600 Not a regular file: " + pipe);
    EXPECT_EQ(sendWith([&](CMHTTPRequest& request) { request.setCertPath(pipe); }), "600 Not a regular file: " + pipe);
    EXPECT_EQ(sendWith([&](CMHTTPRequest& request) { request.setCertKeyPath(pipe); }),
              "600 Not a regular file: " + pipe);
    EXPECT_EQ(sendWith([&](CMHTTPRequest& request) { request.setCookieKey(pipe); }), "600 Not a regular file: " + pipe);

    // Also one that has become a pipe since the set-up.
    test::writeFile(folder / "cookies", "");
    auto request = make("GET", "http://127.0.0.1:" + nginx.port.text());
    request.setCookieKey(folder / "cookies");
    ASSERT_EQ(transfer->setupRequest(&request), 0);
    std::filesystem::remove(folder / "cookies");
    ASSERT_EQ(mkfifo((folder / "cookies").c_str(), 0600), 0);
    EXPECT_EQ(perform(), "600 Not a regular file: " + folder / "cookies");

    // Or during the transfer, before libcurl writes the cookies back.
    std::filesystem::remove(folder / "cookies");
    test::writeFile(folder / "cookies", "");
    ASSERT_EQ(transfer->setupRequest(&request), 0);
    transfer->setDataHandler([&](const char*, uint64_t) {
        std::filesystem::remove(folder / "cookies");
        mkfifo((folder / "cookies").c_str(), 0600);
    });
    auto performed = std::async(std::launch::async, [&] { return perform(); });
    if (performed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the transfer waits at the pipe";
        // Lets libcurl go, so that the failure shows: it reads the file and then writes it.
        while (performed.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            ::close(::open((folder / "cookies").c_str(), O_RDWR | O_NONBLOCK));
        }
    }
    EXPECT_EQ(performed.get(), "600 Not a regular file: " + folder / "cookies");
}

TEST_F(Peers, LogsInAndDecompressesOnOneConnection) {
    test::writeFile(folder / "users", "ann:{PLAIN}secret\n");
    const test::Nginx nginx(folder,
                            "auth_basic realm; auth_basic_user_file users; gzip on; gzip_types *; add_header X-Count "
                            "$connection_requests;");
    auto request = make("GET", "http://127.0.0.1:" + nginx.port.text() + "/page");
    send(request);
    EXPECT_EQ(response->getResponseCode(), 401);

    request.setUseAuthPassword(true);
    request.setAuthUserName("ann");
    request.setAuthPassword(encipher("secret"));
    EXPECT_EQ(send(request), page);
    EXPECT_THAT(response->getHeaderParams(),
                AllOf(Contains(Pair("Content-Encoding", "gzip")), Contains(Pair("X-Count", "3"))));
}

TEST_F(Peers, BothProxyKindsTakeAPasswordThatIsNeverLogged) {
    using namespace QZ::EventLogger;
    std::string log;
    ICSEventLogger* logger = test::app()->obtainCSEventLoggerFactory()->obtain();
    logger->init("", "", true, true, false,
                 [&](const Fields& fields, const CODateTime&, VerboseLevel) { return log += fields.back().second; });

    const test::Nginx nginx(folder, "");
    test::ReservedPort httpPort;
    test::ReservedPort socksPort;
    test::writeFile(folder / "proxy.conf",
                    "Listen 127.0.0.1\nPort " + httpPort.text() + "\nBasicAuth ann secret\nLogLevel Critical\n");
    const test::ChildProcess httpProxy({QZ_TEST_SERVERS_DIR "/usr/bin/tinyproxy", "-d", "-c", folder / "proxy.conf"});
    const test::ChildProcess socksProxy({QZ_TEST_SERVERS_DIR "/usr/bin/microsocks", "-i", "127.0.0.1", "-p",
                                         socksPort.text(), "-u", "ann", "-P", "secret"});

    for (const auto& [type, port] :
         {std::pair{QZ::HTTP::ProxyType::HTTP, &httpPort}, {QZ::HTTP::ProxyType::SOCKS5, &socksPort}}) {
        port->waitForListener();
        auto request = make("GET", "http://127.0.0.1:" + nginx.port.text() + "/page");
        request.addHeaderParams("Authorization", "secret token");
        request.setUseProxy(true);
        request.setProxyType(type);
        request.setProxyHost("127.0.0.1");
        request.setProxyPort(port->number());
        request.setProxyUserName("ann");
        request.setProxyPassword(encipher("wrongsecret"));
        EXPECT_NE(send(request), page);
        request.setProxyPassword(encipher("secret"));
        EXPECT_EQ(send(request), page);
    }
    // Nor is the password of a URL, the proxy's too, which libcurl takes from there.
    const test::ReservedPort closed;
    auto request = make("GET", "http://ann:secret@127.0.0.1:" + closed.text() + "/page");
    EXPECT_THAT(send(request), HasSubstr("(http_start 7)"));
    request.setURL("http://127.0.0.1:" + nginx.port.text() + "/page");
    request.setUseProxy(true);
    request.setProxyHost("http://ann:secret@127.0.0.1");
    request.setProxyPort(httpPort.number());
    EXPECT_EQ(send(request), page);
    request.setProxyPort(closed.number());
    EXPECT_THAT(send(request), HasSubstr("(http_start 7)"));
    logger->finalize();
    EXPECT_THAT(log, AllOf(HasSubstr("http | method:GET:url:http://127.0.0.1:"), HasSubstr(":pxy:127.0.0.1:"),
                           HasSubstr("url:http://ann@127.0.0.1:" + closed.text() + "/page:"),
                           HasSubstr(":pxy:http://ann@127.0.0.1:" + closed.text() + ':'), Not(HasSubstr("secret"))));
}

}  // namespace
