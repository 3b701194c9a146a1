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

#include <QTemporaryFile>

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
    QTemporaryFile file;
    EXPECT_TRUE(file.open() && file.write(message) == message.size() && file.flush());
    QProcess python;
    python.start(debianPython(), {u"-I"_s, supportFile(u"dkim_verify.py"_s), file.fileName(), signer.dnsName(), signer.dnsRecord()});
    EXPECT_TRUE(python.waitForFinished(60000)) << "python3-dkim did not finish";
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() + QString::fromUtf8(python.readAllStandardError());
}

} // namespace

TEST(DkimSigner, KeysThatCannotSignAreRefused)
{
    QTemporaryDir dir;
    const QString good = generatedKey(dir, u"ed25519.pem"_s, {u"-algorithm"_s, u"ED25519"_s});
    const auto keyFile = [&](const QString &path, const char *reason) {
        return std::pair{path, u"Cannot use the DKIM private key file "_s + path + u": "_s + QLatin1String(reason)};
    };
    const std::pair<QString, QString> keys[] = {
        keyFile(dir.filePath(u"cap.pem"_s), "it does not exist or is not a file"),
        keyFile(dir.path(), "it does not exist or is not a file"),
        keyFile(writeFile(dir, u"gran.pem"_s, QByteArray(70000, 'A')), "it is larger than 64 KiB"),
        keyFile(writeFile(dir, u"text.pem"_s, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
                "it holds no private key in PEM form readable without a pass phrase"),
        keyFile(generatedKey(dir, u"xifrada.pem"_s, {u"-algorithm"_s, u"ED25519"_s, u"-aes-256-cbc"_s, u"-pass"_s, u"pass:clau"_s}),
                "it holds no private key in PEM form readable without a pass phrase"),
        keyFile(generatedKey(dir, u"rsa1024.pem"_s, {u"-algorithm"_s, u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:1024"_s}),
                "its RSA key has 1024 bits, and DKIM needs 2048 at least"),
        keyFile(generatedKey(dir, u"ec.pem"_s, {u"-algorithm"_s, u"EC"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s}),
                "its key is neither RSA nor Ed25519"),
    };
    const struct {
        QString domain, selector, file, failure;
    } cases[] = {
        {u"192.0.2.1"_s, u"s1"_s, good, u"The DKIM domain is not a domain name: 192.0.2.1"_s},
        {u"exemple"_s, u"s1"_s, good, u"The DKIM domain is not a domain name: exemple"_s},
        {u"exemple.cat"_s, u"s_1"_s, good, u"The DKIM selector is not a DNS name: s_1"_s},
        {u"exemple.cat"_s, u"s1..a"_s, good, u"The DKIM selector is not a DNS name: s1..a"_s},
        {u"exemple.cat"_s, u"-s1"_s, good, u"The DKIM selector is not a DNS name: -s1"_s},
    };
    for (const auto &[file, failure] : keys) {
        QString said;
        EXPECT_FALSE(DkimSigner::make(u"exemple.cat"_s, u"s1"_s, file, said));
        EXPECT_EQ(said, failure);
    }
    for (const auto &c : cases) {
        QString said;
        EXPECT_FALSE(DkimSigner::make(c.domain, c.selector, c.file, said));
        EXPECT_EQ(said, c.failure);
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
        const QString zone = signer->zoneFileLine();
        EXPECT_TRUE(zone.startsWith(u"s1._domainkey.exemple.cat. IN TXT \""_s)) << zone.toStdString();
        const QStringList strings = zone.section(u" IN TXT \""_s, 1).chopped(1).split(u"\" \""_s);
        EXPECT_EQ(strings.join(QString()), signer->dnsRecord());
        for (const QString &string : strings)
            EXPECT_LE(string.size(), 255);
        for (const Row &row : rows) {
            MessageSettings settings;
            settings.sender = u"jo@exemple.cat"_s;
            settings.mime = row.mime;
            settings.html = row.html;
            settings.textAlternative = row.alternative;
            settings.dkim = signer;
            const EncodedFiles files = encodeFiles(row.files, row.mime ? FileEncoding::Base64 : FileEncoding::Uuencode, 4000);
            const MessageComposer composer(settings, files.files);
            MessageParts parts{{u"tu@exemple.cat"_s}, {row.toName}, {}, {}, u"Av\u00eds"_s, html};
            parts.unsubscribe = row.unsubscribe;
            const BodyLinks links = composer.linkEmbeddedFiles(parts.body);
            const auto message = composer.compose(parts, links);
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
