// DKIM signatures as Debian's python3-dkim verifies them (the published
// record given to it, no network) in the messages aiosmtpd saved: RSA and
// Ed25519, HTML alone or with its text alternative, with files in memory and
// in temporary files, in 8-bit and 7-bit form, the plain format; what a relay
// may change passes and what an attacker would change fails; keys that
// cannot sign are refused before any message.
#include "dkim_signer.h"

#include "gtest_qt_printers.h"
#include "mail_core_run.h"
#include "sent_message.h"


using namespace tramelo;
using namespace tramelo::test;
using namespace Qt::StringLiterals;

namespace {

QString generatedKey(const QTemporaryDir &dir, const QString &name, const QStringList &options)
{
    const QString path = dir.filePath(name);
    QProcess openssl;
    openssl.start(u"openssl"_s, QStringList{u"genpkey"_s} + options + QStringList{u"-out"_s, path});
    EXPECT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0) << openssl.readAllStandardError().toStdString();
    return path;
}

QString verdict(const QByteArray &message, const DkimSigner &signer)
{
    QProcess python;
    python.start(debianPython(), {u"-I"_s, supportFile(u"dkim_verify.py"_s), signer.dnsName(), signer.dnsRecord()});
    python.write(message);
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(60000)) << "python3-dkim did not finish";
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() + QString::fromUtf8(python.readAllStandardError());
}

} // namespace

TEST(DkimSigner, KeysThatCannotSignAreRefused)
{
    QTemporaryDir dir;
    const QString noPem = u"it holds no private key in PEM form readable without a pass phrase"_s;
    const struct {
        QStringList genpkey; // else the file's bytes, or no file
        QByteArray bytes;
        QString reason;
    } keys[] = {
        {{}, {}, u"it does not exist or is not a file"_s},
        {{}, QByteArray(70000, 'A'), u"it is larger than 64 KiB"_s},
        {{}, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", noPem},
        {{u"-algorithm"_s, u"ED25519"_s, u"-aes-256-cbc"_s, u"-pass"_s, u"pass:clau"_s}, {}, noPem},
        {{u"-algorithm"_s, u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:1024"_s}, {}, u"its RSA key has 1024 bits, and DKIM needs 2048 at least"_s},
        {{u"-algorithm"_s, u"EC"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s}, {}, u"its key is neither RSA nor Ed25519"_s},
    };
    for (const auto &key : keys) {
        const QString name = QString::number(&key - keys) + u".pem"_s;
        const QString path = !key.genpkey.isEmpty() ? generatedKey(dir, name, key.genpkey)
                           : key.bytes.isEmpty()    ? dir.filePath(name)
                                                    : writeFile(dir, name, key.bytes);
        QString said;
        EXPECT_FALSE(DkimSigner::make(u"exemple.cat"_s, u"s1"_s, path, said));
        EXPECT_EQ(said, u"Cannot use the DKIM private key file "_s + path + u": "_s + key.reason);
    }
    const QString good = generatedKey(dir, u"ed25519.pem"_s, {u"-algorithm"_s, u"ED25519"_s});
    const std::pair<QString, QString> names[] = {{u"192.0.2.1"_s, u"s1"_s}, {u"exemple"_s, u"s1"_s}, {u"exemple.cat"_s, u"s_1"_s}, {u"exemple.cat"_s, u"-s1"_s}};
    for (QString said; const auto &[domain, selector] : names) {
        EXPECT_FALSE(DkimSigner::make(domain, selector, good, said));
        EXPECT_EQ(said, selector == u"s1" ? u"The DKIM domain is not a domain name: "_s + domain : u"The DKIM selector is not a DNS name: "_s + selector);
    }
}

TEST(DkimSigner, SignedMessagesVerifyAfterAServer)
{
    QTemporaryDir dir;
    const QString logo = writeFile(dir, u"logo.png"_s, patternBytes(3000, 1));
    const QString pdf = writeFile(dir, u"informe.pdf"_s, patternBytes(70000, 2));
    const QString dots = writeFile(dir, u"punts.txt"_s, QByteArray(59, '.')); // its last uuencoded line begins with "."
    const QString html = u"<p><img src=\"logo.png\" alt=\"Logo\"></p>\n.<p>Hola,   \u0141ucja  </p>\n\n\n"_s;
    const struct Row {
        const char *name;
        bool mime, html, alternative;
        QStringList files;
        QString toName = {};
        ListUnsubscribe unsubscribe = {};
    } rows[] = {
        {"HTML alone with an image and an attachment", true, true, false, {logo, pdf}},
        {"the text alternative", true, true, true, {}, u"Marta Soler"_s},
        {"the text alternative with files and unsubscribe headers", true, true, true, {logo, pdf}, u"N\u00faria"_s,
         {u"https://exemple.cat/baixa?u=1"_s, u"baixes@exemple.cat"_s}},
        {"the plain format with a uuencoded file", false, false, false, {dots}},
    };
    const QString keys[] = {generatedKey(dir, u"rsa.pem"_s, {u"-algorithm"_s, u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:2048"_s}),
                            generatedKey(dir, u"ed25519.pem"_s, {u"-algorithm"_s, u"ED25519"_s})};
    const struct {
        const char *name;
        std::function<QByteArray(QByteArray)> change;
        QString verdict;
    } changes[] = {
        {"blanks and folding, as relays change them", [](QByteArray m) { return m.replace("Subject: ", "Subject:  \r\n\t"); }, u"pass"_s},
        {"a signed header", [](QByteArray m) { return m.replace("Subject: ", "Subject: Re: "); }, u"fail"_s},
        {"a second From on top", [](QByteArray m) { return "From: <lladre@exemple.cat>\r\n" + m; }, u"fail"_s},
        {"the body", [](QByteArray m) { return m + "x\r\n"; }, u"fail"_s},
    };
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.errorText();
    for (const QString &key : keys) {
        QString failure;
        const std::shared_ptr<const DkimSigner> signer = DkimSigner::make(u"exemple.cat"_s, u"s1"_s, key, failure);
        ASSERT_TRUE(signer) << failure;
        // A TXT record is made of strings of at most 255 characters.
        const QStringList strings = signer->zoneFileLine().section(u" IN TXT \""_s, 1).chopped(1).split(u"\" \""_s);
        EXPECT_TRUE(signer->zoneFileLine().startsWith(u"s1._domainkey.exemple.cat. IN TXT \""_s));
        EXPECT_EQ(strings.join(QString()), signer->dnsRecord());
        EXPECT_LE(std::max_element(strings.begin(), strings.end(), [](auto &a, auto &b) { return a.size() < b.size(); })->size(), 255);
        MessageSettings settings;
        settings.sender = u"jo@exemple.cat"_s;
        settings.dkim = signer;
        for (const Row &row : rows) {
            settings.mime = row.mime;
            settings.html = row.html;
            settings.textAlternative = row.alternative;
            // Files past 4000 bytes wait in temporary files.
            const auto message = composed(settings, {{u"tu@exemple.cat"_s}, {row.toName}, {}, {}, u"Av\u00eds"_s, html, row.unsubscribe}, row.files, 4000);
            ASSERT_EQ(message->failure(), QString());
            for (const GreetingPolicy greeting : {GreetingPolicy::Extended, GreetingPolicy::AsNeeded}) {
                SCOPED_TRACE(key.section(u'/', -1).toStdString() + ", " + row.name + (greeting == GreetingPolicy::AsNeeded ? ", 7-bit" : ""));
                const QByteArray saved = deliveredBy(server, {message}, greeting).value(0);
                EXPECT_TRUE(saved.startsWith("DKIM-Signature: v=1; a=")) << saved.left(300).toStdString();
                EXPECT_EQ(verdict(saved, *signer), u"pass"_s);
                if (row.files.isEmpty() || !row.alternative)
                    continue;
                for (const auto &change : changes)
                    EXPECT_TRUE(verdict(change.change(saved), *signer).startsWith(change.verdict)) << change.name;
            }
        }
    }
}
