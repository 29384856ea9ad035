/*
 * Exercises the security center: ciphers, RSA, sealed texts and stored secrets. The cryptography
 * is checked in both directions against the openssl tool, because a mistake made alike in both
 * halves would pass a round trip. The storage tests point XDG_DATA_HOME at a temporary folder,
 * then inspect, damage or block the files below libqz while one or more centers use them. Sealed
 * texts depend on a key kept under credentials, or under registry when a switch is set, while
 * saved secrets depend on libqz/user.key. A center picks up its key at first use, so a test must
 * prepare the store before that.
 */
#include <future>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qz/security/ics_security_center.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/services.h"

namespace {

namespace fs = std::filesystem;
using namespace QZ::SecurityCenter;
using testing::Contains;
using testing::Pair;

// A further center stands for a program started later: it has to find the key in the store by
// itself, so it can open a text sealed by another center only if that key was really kept.
std::unique_ptr<ICSSecurityCenter> makeCenter() {
    return test::own(test::app()->obtainCSSecurityCenterFactory()->createCSSecurityCenter());
}

class Security : public testing::Test {
protected:
    // Members are initialised before this body runs, so `center` already exists when the variable
    // is set. This works because a center looks for its store at its first use, not when it is
    // created.
    Security() { setenv("XDG_DATA_HOME", data.path().c_str(), 1); }

    /// Pipes `input` through a shell command that runs in a scratch folder.
    std::string pipe(const std::string& input, const std::string& command) {
        test::writeFile(scratch / "input", input);
        // The folder is passed as $0, so its path needs no quoting inside the command. The exec
        // makes the file the standard input of whatever follows, which lets the input hold zero
        // bytes.
        const auto outcome = test::run({"sh", "-c", "cd \"$0\" && exec <input && " + command, scratch.path()});
        EXPECT_EQ(outcome.exitCode, 0) << command;
        return outcome.output;
    }

    const test::TempDirectory data;
    const test::TempDirectory scratch;
    const std::unique_ptr<ICSSecurityCenter> center = makeCenter();
    // The length is needed because of the zero: 9 bytes before it, the zero itself and 11 after it
    // make 21. Code that treated the text as a C string would keep only "a message".
    const std::string message{"a message\0with a zero", 21};
    // Serves as a key of up to 32 bytes and, by its first 16, as the initialisation vector.
    unsigned char zeros[32] = {};
};

TEST_F(Security, BlockCiphersAgreeWithOpenSSL) {
    for (const int size : {16, 24, 32}) {
        // openssl takes the key and the vector as hex, two digits a byte: a size of 16 gives
        // aes-128-cbc with 32 digits for each.
        const std::string aes = "openssl enc -aes-" + std::to_string(size * 8) + "-cbc -iv " + std::string(32, '0') +
                                " -K " + std::string(size * 2, '0');
        EXPECT_EQ(pipe(center->encrypt(message, zeros, size, zeros, 16), aes + " -d"), message);
        EXPECT_EQ(center->decrypt(pipe(message, aes), zeros, size, zeros, 16), message);
    }
    const std::string block =
        pipe("8 bytes!", "openssl enc -provider legacy -provider default -des-ecb -nopad -K 0000000000000000");
    EXPECT_EQ(center->encryptBlock_DES_ECB("8 bytes!", zeros, 8), block);
    EXPECT_EQ(center->decryptBlock_DES_ECB(block, zeros, 8), "8 bytes!");
}

TEST_F(Security, AFailedDecryptionReturnsItsInput) {
    // AES keys have 16, 24 or 32 bytes, so 20 fits none. A failed encryption gives an empty
    // string, whereas a failed decryption gives back what it was given.
    EXPECT_EQ(center->encrypt(message, zeros, 20, zeros, 16), "");
    EXPECT_EQ(center->decrypt(message, zeros, 16, nullptr, 16), message);
    // The last text is valid hex, but its four bytes are less than one cipher block, so it too
    // comes back as it was.
    for (const char* text : {"", "plain password", "00112233"}) {
        EXPECT_EQ(center->decryptFromHexWithDefaultKey(text), text);
    }
    EXPECT_EQ(center->decryptFromHexWithDefaultKey(center->encryptToHexWithDefaultKey(message)), message);
}

TEST_F(Security, RsaAgreesWithOpenSSL) {
    pipe("", "openssl genrsa -out key.pem 2048");
    // The loader takes the bare base64 text of a traditional (PKCS #1) key. The grep drops the
    // lines with a hyphen, which are the BEGIN and END lines, since this base64 alphabet has no
    // hyphen.
    auto* privateKey = center->loadRSAPrivateKey(pipe("", "openssl rsa -in key.pem -traditional 2>&- | grep -v -- -"));
    auto* publicKey = center->loadRSAPublicKey(pipe("", "openssl pkey -in key.pem -pubout | grep -v -- -"));
    ASSERT_TRUE(privateKey && publicKey);
    EXPECT_EQ(center->loadRSAPrivateKey(pipe("", "grep -v -- - key.pem")), nullptr) << "PKCS #8";

    for (const auto& [hash, name] : {std::pair{HashType::SHA1, "sha1"}, {HashType::SHA256, "sha256"}}) {
        const std::string oaep = std::string(" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:") + name;
        for (const auto& [padding, options] :
             {std::pair{PaddingStandard::PKCS1v15, std::string()}, {PaddingStandard::OAEP, oaep}}) {
            const std::string rsa = "openssl pkeyutl -inkey key.pem" + options;
            EXPECT_EQ(pipe(center->encrypt_RSA(message, publicKey, padding, hash), rsa + " -decrypt"), message);
            EXPECT_EQ(center->decrypt_RSA(pipe(message, rsa + " -encrypt"), privateKey, padding, hash), message);
        }
        const char* pss = " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest";
        for (const auto& [standard, options] :
             {std::pair{SignatureStandard::PKCS1v15, ""}, {SignatureStandard::PSS, pss}}) {
            const std::string digest = std::string("openssl dgst -") + name + options;
            // The signed text is the message followed by the signature, so cutting off the
            // message's length leaves what openssl expects as a signature file. A signature that
            // does not verify fails inside pipe(), through the exit code.
            test::writeFile(scratch / "signature",
                            center->signWithRecovery_RSA(message, privateKey, standard, hash).substr(message.size()));
            pipe(message, digest + " -prverify key.pem -signature signature");
            const std::string signature = pipe(message, digest + " -sign key.pem");
            EXPECT_EQ(center->verifySignatureWithRecovery_RSA(message + signature, publicKey, standard, hash), message);
            // The text before the signature may have any length, so "forged" is split off
            // correctly and then fails the check, which gives an empty string.
            EXPECT_EQ(center->verifySignatureWithRecovery_RSA("forged" + signature, publicKey, standard, hash), "");
        }
        // Checked only by a round trip, with no openssl command beside it. The result is passed on
        // whole, with no message cut off or put in front.
        const std::string signedText = center->signWithRecovery_RSA(message, privateKey, SignatureStandard::PSSR, hash);
        EXPECT_EQ(center->verifySignatureWithRecovery_RSA(signedText, publicKey, SignatureStandard::PSSR, hash),
                  message);
    }
    // Without a digest option, openssl pads and signs the raw bytes themselves, so applying the
    // public key brings back "data" and not a hash.
    EXPECT_EQ(center->decrypt_RSA_NON_STD(pipe("data", "openssl pkeyutl -inkey key.pem -sign"), publicKey), "data");
    // A 2048-bit modulus has 256 bytes and PKCS #1 v1.5 padding takes at least 11 of them, so 245
    // is the most that fits and 246 is one too many.
    EXPECT_EQ(center->encrypt_RSA(std::string(246, 'x'), publicKey), "");
    EXPECT_EQ(center->decrypt_RSA("short", privateKey), "");
    center->releaseRSAPublicKey(publicKey);
    center->releaseRSAPrivateKey(privateKey);
}

TEST_F(Security, PssSignaturesOfAnySaltLengthVerify) {
    // A modulus of 2049 bits puts the encoded message one byte shorter than the signature.
    for (const char* bits : {"2048", "2049"}) {
        pipe("", std::string("openssl genrsa -out key.pem ") + bits);
        auto* publicKey = center->loadRSAPublicKey(pipe("", "openssl pkey -in key.pem -pubout | grep -v -- -"));
        ASSERT_TRUE(publicKey);
        for (const auto& [hash, name] : {std::pair{HashType::SHA1, "sha1"}, {HashType::SHA256, "sha256"}}) {
            // The verifier is not told the salt length and has to find it in the signature, from
            // no salt at all up to the longest that fits.
            for (const char* salt : {"digest", "max", "0", "auto", "7"}) {
                const std::string digest = std::string("openssl dgst -") + name +
                                           " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + salt;
                std::string signature = pipe(message, digest + " -sign key.pem");
                EXPECT_EQ(center->verifySignatureWithRecovery_RSA(message + signature, publicKey,
                                                                  SignatureStandard::PSS, hash),
                          message)
                    << bits << " " << name << " " << salt;
                EXPECT_EQ(center->verifySignatureWithRecovery_RSA("forged" + signature, publicKey,
                                                                  SignatureStandard::PSS, hash),
                          "");
                // Flips a single bit in the middle, so the right message with a damaged signature
                // has to be refused as well.
                signature[signature.size() / 2] ^= 1;
                EXPECT_EQ(center->verifySignatureWithRecovery_RSA(message + signature, publicKey,
                                                                  SignatureStandard::PSS, hash),
                          "");
            }
        }
        center->releaseRSAPublicKey(publicKey);
    }
}

TEST_F(Security, SealedTextsDetectChangesAndAreNeverShortened) {
    std::string sealed = center->encryptSecret_AES256_GCM(std::string(14, 's'));
    EXPECT_EQ(sealed.size(), 88U);
    // Two missing characters are reported as a malformed text, which callers can tell apart from a
    // changed one.
    EXPECT_EQ(center->decryptSecret_AES256_GCM(sealed.substr(2)).second, Malformed);
    // Picks a digit that surely differs from the present one and keeps the text well formed, so
    // only the tag can give the change away. The sealed text itself comes back with the status.
    sealed[30] = sealed[30] == '0' ? '1' : '0';
    EXPECT_THAT(center->decryptSecret_AES256_GCM(sealed), Pair(sealed, TagMismatch));

    // 65535 characters is the longest text that can be sealed. One more gives an empty string
    // instead of a text cut to fit.
    const std::string longest(65535, 's');
    EXPECT_THAT(center->decryptSecret_AES256_GCM(center->encryptSecret_AES256_GCM(longest)), Pair(longest, Success));
    EXPECT_EQ(center->encryptSecret_AES256_GCM(longest + 's'), "");
}

TEST_F(Security, ProcessesThatStartTogetherShareOneKeyAndStoreNothingInTheClear) {
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        // The parent gets a non-zero process id and goes on to the next fork; a child gets 0 and
        // does the work below. The center has not been used yet, so all six look for a key at
        // about the same time.
        if (children.emplace_back(fork()) != 0) continue;
        test::writeFile(scratch / std::to_string(i), center->encryptSecret_AES256_GCM(message));
        // Ends the child without unwinding, so its copy of the fixture is not destroyed and the
        // folders stay in place for the parent. The "../" makes the name look like a path, which
        // must not keep the secret from being found again.
        _exit(center->saveSecret("../" + std::to_string(i), message) ? 0 : 1);
    }
    for (const pid_t child : children) waitpid(child, nullptr, 0);

    for (int i = 0; i < 6; ++i) {
        EXPECT_THAT(center->decryptSecret_AES256_GCM(test::readFile(scratch / std::to_string(i))),
                    Pair(message, Success));
        EXPECT_THAT(center->loadSecret("../" + std::to_string(i)), Pair(true, message));
    }
    for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
        // Neither the group nor others may have any permission, on folders as well as files.
        EXPECT_EQ(entry.status().permissions() & ~fs::perms::owner_all, fs::perms::none) << entry;
        EXPECT_TRUE(entry.is_directory() || test::readFile(entry.path()).find("a message") == std::string::npos);
    }

    const test::LogCapture log;
    EXPECT_TRUE(center->removeSecret("../0"));
    EXPECT_FALSE(center->removeSecret("../0"));
    EXPECT_THAT(center->loadSecret("../0"), Pair(false, ""));
    // The list is exact, so the successful removal must log nothing; the two messages belong to
    // the second removal and the load.
    EXPECT_THAT(log.messages(), testing::ElementsAre("sc_win:rs:not found", "sc_win:ls:fail read"));
}

TEST_F(Security, WhatAKilledSaveLeftGoesWithTheNextSaveOrRemoval) {
    ASSERT_TRUE(center->saveSecret("name", message));
    // Taking the first entry works because there is just one: the saved secret. Its key is kept
    // outside this folder, in libqz/user.key.
    const fs::path stored = *fs::directory_iterator(data / "libqz/credentials");
    // Files are written aside, under a name that says for which file of which folder.
    const auto plant = [&](const char* suffix) {
        const std::string planted = data / ("libqz/.pending/credentials." + stored.filename().string() + suffix);
        test::writeFile(planted, "half a sealed secret");
        return planted;
    };
    // A save that is still under way holds the lock of its file.
    const std::string underWay = plant(".W0rk1n");
    const int held = ::open(underWay.c_str(), O_RDONLY);
    // An flock lock belongs to the open file and not to the process, so the center meets it here
    // just as it would meet the lock of another process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const bool isSave : {true, false}) {
        const std::string killed = plant(".k1LLed");
        // Leftovers end in a dot and six characters, as ".k1LLed" does. This name has the same
        // beginning but a longer ending, so it must not be taken for one.
        const std::string other = plant(".longer suffix");
        EXPECT_TRUE(isSave ? center->saveSecret("name", message) : center->removeSecret("name"));
        EXPECT_FALSE(fs::exists(killed));
        EXPECT_TRUE(fs::exists(other) && fs::exists(underWay));
    }
    ::close(held);
}

TEST_F(Security, AKeyThatCannotBeReadJustNowIsLeftAlone) {
    // Sealing for the first time is what creates the key file that is moved away below.
    const std::string sealed = center->encryptSecret_AES256_GCM(message);
    const fs::path stored = *fs::directory_iterator(data / "libqz/credentials");
    fs::rename(stored, scratch / "key");
    // Unlike a permission, a loop of links stops root too.
    fs::create_symlink(stored, stored);
    {
        const test::LogCapture log;
        // A new center is needed, since the first one already has its key. It falls back to
        // another key, so the tag cannot match.
        EXPECT_EQ(makeCenter()->decryptSecret_AES256_GCM(sealed).second, TagMismatch);
        EXPECT_THAT(log.messages(), Contains("sc:init:key fallback"));
        // Putting a new key in place of the unreadable one would make every text sealed so far
        // impossible to open.
        EXPECT_TRUE(fs::is_symlink(stored));
    }
    // The rename replaces the link itself, so the old key is back under its own name.
    fs::rename(scratch / "key", stored);
    EXPECT_EQ(makeCenter()->decryptSecret_AES256_GCM(sealed).second, Success);
}

TEST_F(Security, APipeInTheStoreFailsAtOnce) {
    ASSERT_TRUE(center->saveSecret("name", message));
    const fs::path stored = *fs::directory_iterator(data / "libqz/credentials");
    fs::remove(stored);
    // Opening a pipe for reading normally waits until someone opens it for writing, so the load
    // has to notice what kind of file this is or open it without waiting.
    ASSERT_EQ(::mkfifo(stored.c_str(), 0600), 0);
    EXPECT_THAT(center->loadSecret("name"), Pair(false, ""));

    // Nobody ever writes into these pipes: a call that opened one would wait for good.
    const test::TempDirectory home;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    fs::create_directories(home / "libqz");
    ASSERT_EQ(::mkfifo((home / "libqz/user.key").c_str(), 0600), 0);
    const auto fresh = makeCenter();
    EXPECT_FALSE(fresh->saveSecret("name", message));
    EXPECT_THAT(fresh->loadSecret("name"), Pair(false, ""));
    // Sealing falls back to the built-in key, which still reads back.
    EXPECT_THAT(fresh->decryptSecret_AES256_GCM(fresh->encryptSecret_AES256_GCM(message)), Pair(message, Success));
    // The pipe is left where it is, unlike a regular file of the wrong size, which is replaced by
    // a new key.
    EXPECT_TRUE(fs::is_fifo(home / "libqz/user.key"));
}

TEST_F(Security, TheSwitchMovesTheKeyIntoTheRegistry) {
    // Has to be written before `center` is used, as the first use decides where the key is kept.
    test::writeFile(data / "libqz/registry/Software.Havelstone.OrlindeCommon.C6A7208AE28E1753", "dword:1\n");
    EXPECT_EQ(makeCenter()->decryptSecret_AES256_GCM(center->encryptSecret_AES256_GCM(message)).second, Success);
    EXPECT_TRUE(fs::exists(data / "libqz/registry/Software.Havelstone.OrlindeCommon.7EFB2AA907FAEE4DB9D5"));
    // The folder must not exist at all, so the key was not stored in both places.
    EXPECT_FALSE(fs::exists(data / "libqz/credentials"));
}

TEST_F(Security, TheSwitchIsADwordAsRegFilesWriteIt) {
    // On means the value one in one to eight digits, with nothing but white space after it. So
    // "dword:10" is off as another value, "dword:000000001" for its ninth digit, and a prefix, a
    // sign or a second number turns it off too.
    const struct {
        const char* value;
        bool isOn;
    } cases[] = {
        {"dword:1\n", true},           {"dword:00000001", true},    {"dword:00000001\r\n", true},
        {"dword:00000001 \n\n", true}, {"dword:00000002\n", false}, {"dword:10\n", false},
        {"dword:000000001\n", false},  {"dword:\n", false},         {"dword:0x1\n", false},
        {"dword:-1\n", false},         {"text:1\n", false},         {"dword:1 2\n", false},
    };
    for (const auto& [value, isOn] : cases) {
        const test::TempDirectory home;
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        test::writeFile(home / "libqz/registry/Software.Havelstone.OrlindeCommon.C6A7208AE28E1753", value);
        const auto fresh = makeCenter();
        // Whatever the switch says, a second center must come to the same key; the two checks
        // below then show that it lies in exactly one of the two places.
        EXPECT_EQ(makeCenter()->decryptSecret_AES256_GCM(fresh->encryptSecret_AES256_GCM(message)).second, Success);
        EXPECT_EQ(fs::exists(home / "libqz/registry/Software.Havelstone.OrlindeCommon.7EFB2AA907FAEE4DB9D5"), isOn)
            << value;
        EXPECT_EQ(fs::exists(home / "libqz/credentials"), !isOn) << value;
    }
}

TEST_F(Security, AFifoOrADeviceInTheStoreIsReadWithoutWaitingOrWithoutEnd) {
    const std::string switchFile = data / "libqz/registry/Software.Havelstone.OrlindeCommon.C6A7208AE28E1753";
    fs::create_directories(data / "libqz/registry");
    for (const bool isFifo : {true, false}) {
        fs::remove(switchFile);
        if (isFifo) {
            ASSERT_EQ(test::run({"mkfifo", switchFile}).exitCode, 0);
        } else {
            // This device never reports an end, so reading the file until it ends would never
            // finish.
            fs::create_symlink("/dev/zero", switchFile);
        }
        // In a child, so that a wait without end ends the child, not the tests.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The signal's default action ends the child after a minute. WIFEXITED is then false
            // below, which tells a hang from an ordinary failure.
            alarm(60);
            // The parent never uses `center` in this test, so in both rounds its first use, and
            // with it the reading of the switch, happens in the child.
            _exit(makeCenter()->decryptSecret_AES256_GCM(center->encryptSecret_AES256_GCM(message)).second == Success
                      ? 0
                      : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (isFifo ? "a FIFO: " : "a device: ") << status;
    }
}

TEST_F(Security, AUserKeyThatCannotBeAKeyIsReplacedOnce) {
    // Five bytes cannot be a key of 32. If two of the processes each put a new key in place,
    // secrets saved under the earlier one could no longer be loaded.
    test::writeFile(data / "libqz/user.key", "short");
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        if (children.emplace_back(fork()) != 0) continue;
        test::writeFile(scratch / std::to_string(i), center->encryptSecret_AES256_GCM(message));
        _exit(center->saveSecret(std::to_string(i), message) ? 0 : 1);
    }
    for (const pid_t child : children) {
        int status = -1;
        waitpid(child, &status, 0);
        // A status of 0 means a normal exit with code 0. The starting value of -1 makes a failed
        // waitpid() count as a failure.
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(fs::file_size(data / "libqz/user.key"), 32U);

    const test::LogCapture log;
    const auto later = makeCenter();
    for (int i = 0; i < 6; ++i) {
        EXPECT_THAT(later->decryptSecret_AES256_GCM(test::readFile(scratch / std::to_string(i))),
                    Pair(message, Success));
        EXPECT_THAT(later->loadSecret(std::to_string(i)), Pair(true, message));
    }
    // The key left behind is an ordinary one, so a later center neither replaces it nor falls
    // back.
    EXPECT_THAT(log.messages(), testing::IsEmpty());
}

TEST_F(Security, ReplacingADamagedUserKeyIsLogged) {
    // One byte too many is as wrong as too few: the file must hold exactly 32.
    test::writeFile(data / "libqz/user.key", std::string(33, 'k'));
    const test::LogCapture log;
    EXPECT_TRUE(center->saveSecret("name", message));
    EXPECT_THAT(center->loadSecret("name"), Pair(true, message));
    EXPECT_THAT(log.messages(), Contains("sc_win:user key replaced"));
    // This message is about the key for sealed texts, which a damaged user key must not affect.
    EXPECT_THAT(log.messages(), testing::Not(Contains("sc:init:key fallback")));
}

TEST_F(Security, ThreadsMayMakeTheFirstCallTogether) {
    // Runs once in each of two threads on the same center, which has not been used before, so
    // whatever its first call sets up is set up under contention.
    const auto draw = [&] {
        unsigned char *key = nullptr, *iv = nullptr;
        int keyLength = 0, ivLength = 0;
        // The center allocates both buffers and sets their lengths; they go back to it through
        // releaseKeyIV().
        center->generateRandomKeyIV(&key, &keyLength, &iv, &ivLength);
        std::string text = center->encryptToHex(message, key, keyLength, iv, ivLength);
        EXPECT_EQ(center->decryptFromHex(text, key, keyLength, iv, ivLength), message);
        center->releaseKeyIV(key, iv);
        return text;
    };
    // The launch policy forces a real thread. By default the call could be put off until get(),
    // after the other one had finished.
    auto other = std::async(std::launch::async, draw);
    const std::string own = draw();
    // Both threads encrypt the same message, so equal texts would mean that they drew the same key
    // and vector.
    EXPECT_NE(own, other.get());
}

}  // namespace
