#include <thread>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <qz/core/libqz_loaders.h>
#include <qz/system/ics_system_info_service.h>
#include <qz/system/libqz_tools_font.h>

#include "platform/machine.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/services.h"
#include "system/os_name.h"

// fontconfig links what it keeps for the life of the process by offsets, which the leak check cannot follow.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig";
}

namespace {

using namespace testing;
using namespace std::string_literals;
using platform::OsFacts;
using platform::WindowsVersion;

constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// Prints its port, and answers HEAD /N with the status N.
constexpr char kStatusServer[] = R"(
import http.server
class Handler(http.server.BaseHTTPRequestHandler):
    def do_HEAD(self):
        self.send_response_only(int(self.path[1:]))
        self.end_headers()
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
)";

std::string shell(const std::string& command) {
    return test::run({"sh", "-c", command}).output;
}

class SystemInfo : public Test {
protected:
    static std::unique_ptr<ICSSystemInfoService> create() {
        return test::own(test::app()->obtainCSSystemInfoServiceFactory()->create());
    }

    /// Ids count up, so the record before a new one is the latest.
    static std::string latestError() {
        ICSErrorCenter* errors = test::app()->obtainCSErrorCenterFactory()->obtainCSErrorCenter();
        return test::takeError(errors->registerError("", "", {}) - 1).message;
    }

    std::unique_ptr<ICSSystemInfoService> service = create();
};

TEST_F(SystemInfo, ReportsThisMachine) {
    EXPECT_EQ(service->obtainOSName(), shell(R"(. /etc/os-release; printf %s "$PRETTY_NAME")"));
    EXPECT_EQ(service->obtainMachineIdentifier(),
              shell(R"(cat /etc/machine-id /var/lib/dbus/machine-id | head -c 32)"));
    EXPECT_THAT(service->obtainStableDiskIdentifiers(), SizeIs(Le(1)));

    std::istringstream adapters(
        shell("cd /sys/class/net; for a in */; do grep -qx 1 $a/type && tr a-f: A-F- <$a/address; done"));
    const std::vector<std::string> addresses(std::istream_iterator<std::string>(adapters), {});
    EXPECT_THAT(service->obtainMACAddresses(), UnorderedElementsAreArray(addresses));
}

TEST_F(SystemInfo, FindsTheSerialOfEachKindOfDiskExceptUsb) {
    const test::TempDirectory sysfs;
    test::writeFile(sysfs / "block/nvme0n1/device/serial", "N1\n");
    test::writeFile(sysfs / "block/sda/device/vpd_pg80", std::string("\0\x80\0\nS123456789", 14));
    test::writeFile(sysfs / "block/vda/serial", "V1");
    test::writeFile(sysfs / "block/loop0/size", "0\n");
    test::writeFile(sysfs / "devices/usb1/sdb/device/serial", "U1\n");
    std::filesystem::create_symlink("../devices/usb1/sdb", sysfs / "block/sdb");
    EXPECT_THAT(platform::diskSerialNumbers(sysfs.path()), ElementsAre("N1", "S123456789", "V1"));
}

TEST_F(SystemInfo, NamesWindowsFromItsVersion) {
    const struct {
        WindowsVersion reported;
        WindowsVersion kernel;
        const char* name;
    } cases[] = {
        {{5, 1}, {}, "Windows XP"},
        {{5, 2, 0, true}, {}, "Windows XP Professional x64 Edition"},
        {{6, 1}, {}, "Windows Server 2008 R2"},
        {{6, 2}, {6, 3, 0, true}, "Windows 8.1"},
        {{6, 2}, {10, 0, 21'999, true}, "Windows 10"},
        {{6, 3}, {10, 0, 22'000, true}, "Windows 11"},
        {{6, 2}, {10, 0, 17'762}, "Windows Server 2016"},
        {{6, 2}, {10, 0, 17'763}, "Windows Server 2019"},
        {{6, 2}, {10, 0, 20'344}, "Windows Server 2022"},
        {{10, 0}, {10, 0, 22'000, true}, "Windows"},
    };
    for (const auto& [reported, kernel, name] : cases) {
        EXPECT_EQ(osNameOf({"", reported, kernel, OsFacts::Edition::Plain, ""}), name);
    }
    EXPECT_EQ(osNameOf({"", WindowsVersion{5, 2}, {}, OsFacts::Edition::HomeServer, "SP2"}), "Windows Home Server SP2");
    EXPECT_EQ(osNameOf({}), "Windows");
}

TEST_F(SystemInfo, TheSystemNameIsLinuxUnlessOsReleaseGivesOne) {
    const struct {
        const char* content;
        const char* name;  ///< Null where the shell, which reads these files, is the judge.
    } cases[] = {
        {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", nullptr},
        {"PRETTY_NAME='single quoted'\n", nullptr},
        {"PRETTY_NAME=Plain\n", nullptr},
        {R"(PRETTY_NAME="escaped \"quotes\", \$, \` and \\")", nullptr},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"last\"  \n", nullptr},
        {"# PRETTY_NAME=\"a comment\"\nNAME=Other\n", nullptr},
        {"PRETTY_NAME=\"\"\n", nullptr},
        {"PRETTY_NAME=\n", nullptr},
        {"PRETTY_NAME=\"unclosed\n", "Linux"},
        {"PRETTY_NAME=\"", "Linux"},
        {"PRETTY_NAME='unclosed\n", "Linux"},
        {"PRETTY_NAME=\"one\" two\n", "Linux"},
        {"PRETTY_NAME=two words\n", "Linux"},
        {"PRETTY_NAME=\"a\"b\"\n", "Linux"},
        {"PRETTY_NAME=\"ends in a lone backslash\\\"\n", "Linux"},
    };
    for (const auto& [content, name] : cases) {
        const test::TempDirectory root;
        test::writeFile(root / "etc/os-release", content);
        const std::string file = root / "etc/os-release";
        const std::string shell = R"(. "$0"; printf %s "${PRETTY_NAME:-Linux}")";
        const std::string expected = name ? name : test::run({"sh", "-c", shell, file}).output;
        EXPECT_EQ(osNameOf(platform::osFacts(root.path())), expected) << content;
    }

    const test::TempDirectory root;
    EXPECT_EQ(osNameOf(platform::osFacts(root.path())), "Linux");
    test::writeFile(root / "usr/lib/os-release", "PRETTY_NAME=\"the vendor's\"\n");
    EXPECT_EQ(osNameOf(platform::osFacts(root.path())), "the vendor's");
    test::writeFile(root / "etc/os-release", "NAME=\"the machine's, which wins\"\n");
    EXPECT_EQ(osNameOf(platform::osFacts(root.path())), "Linux");
}

TEST_F(SystemInfo, AHostIsReachableWhileItListens) {
    test::ChildProcess server({"python3", "-c", kStatusServer});
    const auto port = static_cast<unsigned>(std::stoi(server.readLine()));
    EXPECT_TRUE(service->obtainIsHostReachable("127.0.0.1", port));
    EXPECT_FALSE(service->obtainIsHostReachable("127.0.0.1", port + 65'536));
    EXPECT_FALSE(service->obtainIsHostReachable("", port));
    server.kill();
    EXPECT_FALSE(service->obtainIsHostReachable("127.0.0.1", port));
    EXPECT_EQ(latestError(), "");
}

TEST_F(SystemInfo, AUrlIsReachableBelowStatus400) {
    ASSERT_TRUE(qzLoadCurlLibrary());
    test::ChildProcess server({"python3", "-c", kStatusServer});
    const std::string url = "http://127.0.0.1:" + server.readLine();
    EXPECT_TRUE(service->obtainIsHTTPURLReachable(url + "/200"));
    EXPECT_TRUE(service->obtainIsHTTPURLReachable(url + "/399"));
    EXPECT_FALSE(service->obtainIsHTTPURLReachable(url + "/400"));
    server.kill();
    EXPECT_FALSE(service->obtainIsHTTPURLReachable(url + "/200"));
    EXPECT_EQ(latestError(), "");
}

TEST_F(SystemInfo, AUrlCheckSpeaksOnlyHttp) {
    ASSERT_TRUE(qzLoadCurlLibrary());
    const test::TempDirectory folder;
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Another protocol would open the pipe and wait for a writer that never comes.
    for (const std::string& url : {"file://" + pipe, "FILE://" + pipe, "telnet://127.0.0.1:1"s}) {
        EXPECT_FALSE(service->obtainIsHTTPURLReachable(url)) << url;
    }

    // Without a scheme the name is an HTTP server's, whatever it begins with.
    test::ChildProcess server({"python3", "-c", kStatusServer});
    const std::string hostAndPort = "127.0.0.1:" + server.readLine();
    EXPECT_TRUE(service->obtainIsHTTPURLReachable(hostAndPort + "/200"));
    EXPECT_TRUE(service->obtainIsHTTPURLReachable("HTTP://" + hostAndPort + "/200"));
    EXPECT_EQ(latestError(), "");
}

TEST_F(SystemInfo, RecordsFontsThatLoadAndThoseThatDoNot) {
    const test::TempDirectory dir;
    test::writeFile(dir / "bad.ttf", "no font");
    const std::string font = test::withBackslashes(kFont);
    EXPECT_TRUE(qzRegisterApplicationFont("Body", "regular", true, font));
    EXPECT_FALSE(qzRegisterApplicationFont("Body", "bold", false, dir / "bad.ttf"));
    EXPECT_EQ(latestError(), "");
    EXPECT_THAT(qzObtainApplicationFontFamilyInfo("Body"),
                ElementsAre(FieldsAre("regular", true, font), FieldsAre("bold", false, "")));

    EXPECT_THAT(service->obtainApplicationFontFamilyInfo("Body"), IsEmpty());
    ASSERT_EQ(::mkfifo((dir / "pipe.ttf").c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), dir / "pipe.ttf"}) {
        EXPECT_EQ(test::takeError(service->registerApplicationFontResource("Body", "", false, path)).message,
                  "Cannot add font resource.\r\n" + path);
    }
}

TEST_F(SystemInfo, FontsAreReadFromTheFileThatWasChecked) {
    const test::TempDirectory dir;
    const std::string font = dir / "font.ttf";
    std::filesystem::copy_file(kFont, font);
    ASSERT_EQ(service->registerApplicationFontResource("Checked", "", false, font), 0);
    // fontconfig, and whoever draws with its fonts, open the file by the name that it keeps.
    std::filesystem::remove(font);
    ASSERT_EQ(::mkfifo(font.c_str(), 0600), 0);
    const FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    ASSERT_TRUE(fonts && fonts->nfont > 0);
    FcChar8* kept = nullptr;
    ASSERT_EQ(FcPatternGetString(fonts->fonts[fonts->nfont - 1], FC_FILE, 0, &kept), FcResultMatch);
    const int opened = ::open(reinterpret_cast<const char*>(kept), O_RDONLY | O_NONBLOCK);
    struct stat status = {};
    ASSERT_EQ(::fstat(opened, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(static_cast<uintmax_t>(status.st_size), std::filesystem::file_size(kFont));
    ::close(opened);
    EXPECT_TRUE(service->obtainIsCharacterSupportedByFont('A', "DejaVu Sans"));
}

TEST_F(SystemInfo, AFontRegisteredAgainKeepsNoFurtherDescriptor) {
    const test::TempDirectory dir;
    const std::string font = dir / "again.ttf";
    std::filesystem::copy_file(kFont, font);
    const auto openDescriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    ASSERT_EQ(service->registerApplicationFontResource("Again", "", false, font), 0);
    const auto descriptors = openDescriptors();
    const int fonts = FcConfigGetFonts(nullptr, FcSetApplication)->nfont;
    for (int call = 0; call < 50; ++call) {
        ASSERT_EQ(service->registerApplicationFontResource("Again", "", false, font), 0);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(FcConfigGetFonts(nullptr, FcSetApplication)->nfont, fonts);
    EXPECT_THAT(service->obtainApplicationFontFamilyInfo("Again"), SizeIs(51));

    // Another file under the same name is another font.
    std::filesystem::remove(font);
    std::filesystem::copy_file(kFont, font);
    ASSERT_EQ(service->registerApplicationFontResource("Again", "", false, font), 0);
    EXPECT_GT(FcConfigGetFonts(nullptr, FcSetApplication)->nfont, fonts);
}

TEST_F(SystemInfo, AMachineIdentifierNotYetMadeIsMissing) {
    const test::TempDirectory root;
    EXPECT_EQ(platform::machineIdentifier(root.path()), std::nullopt);
    test::writeFile(root / "etc/machine-id", "uninitialized\n");
    EXPECT_EQ(platform::machineIdentifier(root.path()), std::nullopt);
    test::writeFile(root / "var/lib/dbus/machine-id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(platform::machineIdentifier(root.path()), "0123456789abcdef0123456789abcdef");
    test::writeFile(root / "etc/machine-id", "fedcba9876543210fedcba9876543210\n");
    EXPECT_EQ(platform::machineIdentifier(root.path()), "fedcba9876543210fedcba9876543210");
}

TEST_F(SystemInfo, ThreadsShareFontsAndAdHocValues) {
    const auto work = [&](const std::string& key) {
        create()->registerAdHocSystemInfo(key, "old");
        create()->registerAdHocSystemInfo(key, "new");
        EXPECT_EQ(service->obtainAdHocSystemInfo(key), "new");

        EXPECT_EQ(service->registerApplicationFontResource("Body", key, false, kFont), 0);
        EXPECT_TRUE(service->obtainIsCharacterSupportedByFont(0x30000 + 'A', "DejaVu Sans"));
        EXPECT_FALSE(service->obtainIsCharacterSupportedByFont(0x4E2D, "DejaVu Sans"));
    };
    std::thread other(work, "a");
    work("b");
    other.join();
    EXPECT_THAT(service->obtainApplicationFontFamilyInfo("Body"), SizeIs(2));
    EXPECT_EQ(service->obtainAdHocSystemInfo("never set"), "");
}

TEST_F(SystemInfo, HooksOnlyAssert) {
    const test::LogCapture log;
    service->registerNativeCppCall(1, {});
    EXPECT_FALSE(service->triggerAppCall(1, "", {}));
    EXPECT_FALSE(service->triggerAppCall(1, ""));
    EXPECT_EQ(service->triggerAppCallSync(1, ""), "");
    EXPECT_THAT(log.messages(), AllOf(SizeIs(4), Each(StartsWith("qzAssert"))));
}

}  // namespace
