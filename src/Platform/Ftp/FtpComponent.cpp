/*
 * Runs one FTP or FTPS control connection. Connect opens the socket, adds TLS and checks the
 * server certificate against a trust-on-first-use record when TLS is asked for, logs in, then
 * learns the server's features and home folder. Commands go out through sendAll, which refuses
 * arguments holding a line break or NUL and writes a whole batch in one write. Replies come back
 * in the same order through readReply, which drops the connection on any read failure and returns
 * a reply with code 0; every caller stops at that code, since the error is already set. Facts
 * learned about the server live in members that dropConnection resets, and are adopted from and
 * published to an optional shared store keyed by the connection settings. Abort and StopTransfer
 * write to two eventfds that the constructor creates.
 */
#include "Platform/Ftp/FtpComponent.h"

#include "Platform/Ftp/CertificateTrust.h"
#include "Platform/Ftp/FtpComponentProgress.h"
#include "Platform/Ftp/SocketTransport.h"
#include "Platform/Ftp/TlsSession.h"
#include "Platform/Ftp/TlsTransport.h"

#include <QStringConverter>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <mutex>

namespace {

// OpenSSL writes to its sockets with write(2), which raises SIGPIPE when a server
// has reset the connection; the default action would end the whole program in the
// middle of a sync. A program that installed its own handler keeps it.
void ignoreBrokenPipes()
{
    // call_once makes the check of the handler happen once per process, however many components
    // are built, even from several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        // sigaction with a null new action only reads the present disposition; SIG_IGN is put in
        // place only while the disposition is still the default.
        struct sigaction current
        {
        };
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
    });
}

bool isUtf8(const QString &charset)
{
    // Empty, "UTF-8" and " utf8 " all count as UTF-8; any other name goes through QStringEncoder
    // or QStringDecoder.
    const QString name = charset.trimmed().toLower();
    return name.isEmpty() || name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}

// The argument of MFMT, MDTM with a time and SITE UTIME: the UTC time, then
// the path.
QString timeArgument(const QDateTime &time, const QString &path)
{
    // Fourteen digits, year down to seconds, always in UTC whatever the zone of the given
    // QDateTime, so the server gets the same instant from any client.
    return time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char(' ') + path;
}

// The folder in a PWD reply: 257 "/a ""quoted"" name" is the current directory.
QByteArray quotedPath(const QByteArray &text)
{
    // Scanning starts after the first quote. Example: for 257 "/x ""y""" the first two doubled
    // quotes each give one quote and the final lone quote ends the name, giving /x "y".
    const qsizetype open = text.indexOf('"');
    if (open < 0)
        return {};
    QByteArray path;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            path += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '"') {
            path += '"';
            ++i;
            continue;
        }
        // The first quote that is not doubled ends the name; text after it, such as a remark, is
        // ignored.
        return path;
    }
    // A name with no closing quote gives an empty path, which connectAndLogIn turns into "/".
    return {};
}

} // namespace

// Both counters are non-blocking and close-on-exec; an eventfd that cannot be made leaves -1,
// which Abort, StopTransfer, takeStopRequest and the destructor each check.
FtpComponent::FtpComponent()
    : m_abortFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    ignoreBrokenPipes();
}

FtpComponent::~FtpComponent()
{
    // The progress object usually belongs to a subclass whose members are gone by
    // now: the QUIT of a client being destroyed raises no events.
    m_progress = nullptr;
    // Disconnect still sends QUIT over the connection, so the descriptors are closed only after it
    // returns.
    Disconnect();
    if (m_abortFd >= 0)
        ::close(m_abortFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

bool FtpComponent::RecordServerCertificate()
{
    // Only a certificate that was accepted as a first use needs a record; when checkCertificate
    // already wrote it, decide finds it matching here and answers Trusted.
    if (!m_serverCertificate.firstUse)
        return true;
    CertificateTrust trust(m_trustStorePath);
    // A record that cannot be read (or that names another certificate by now)
    // took nothing in.
    const CertificateTrust::Verdict verdict =
        trust.decide(m_host, m_port, m_serverCertificate.fingerprint, m_serverCertificate.systemVerified);
    // FirstUse means it was stored now and Trusted means it matched or was verified; Changed,
    // Busy, Unreadable and Untrusted all leave it unrecorded, so the caller learns that nothing
    // was kept.
    return verdict == CertificateTrust::Verdict::FirstUse || verdict == CertificateTrust::Verdict::Trusted;
}

void FtpComponent::Abort()
{
    if (m_abortFd < 0)
        return;
    // An eventfd takes an 8-byte value, which it adds to its counter; writing 1 is enough to make
    // it readable.
    const uint64_t one = 1;
    // An eventfd stays readable once written, so every later wait ends too.
    (void)::write(m_abortFd, &one, sizeof one);
}

void FtpComponent::StopTransfer()
{
    // The flag is what takeStopRequest reports; the write to the descriptor is what ends a wait
    // that is already under way.
    m_stopRequested.store(true);
    if (m_stopFd < 0)
        return;
    const uint64_t one = 1;
    (void)::write(m_stopFd, &one, sizeof one);
}

bool FtpComponent::takeStopRequest()
{
    // exchange reads and clears the flag in one step, so each request is taken once even with
    // several callers.
    if (!m_stopRequested.exchange(false))
        return false;
    // Reading an eventfd returns its counter and sets it to zero, so later waits are no longer
    // ended by this stop; being non-blocking, the read returns at once when nothing is pending.
    uint64_t count = 0;
    if (m_stopFd >= 0)
        (void)::read(m_stopFd, &count, sizeof count);
    return true;
}

void FtpComponent::setListPattern(const QString &pattern)
{
    m_listing.ListPattern = pattern.toStdString();
}

QString FtpComponent::ListPattern() const
{
    return QString::fromStdString(m_listing.ListPattern);
}

bool FtpComponent::Connect()
{
    // IsConnected also drops a connection the server has closed, so a dead one is rebuilt below.
    if (IsConnected())
        return true;
    // Clears what a failed earlier attempt may have left before a new connection is made; the
    // empty reason sets no error.
    dropConnection({});
    m_lastError.clear();
    m_serverCertificate = {};
    if (connectAndLogIn())
        return true;
    // Passing the message as the reason keeps it in m_lastError while every other piece of
    // connection state is cleared.
    const QString why = m_lastError;
    dropConnection(why);
    return false;
}

bool FtpComponent::connectAndLogIn()
{
    if (m_host.trimmed().isEmpty()) {
        fail(QStringLiteral("No server address is set."));
        return false;
    }
    // The resolver cuts a service number to 16 bits: 112746 would reach 47210.
    if (m_port < 1 || m_port > 65535) {
        fail(QStringLiteral("The port %1 is not a port number from 1 to 65535.").arg(m_port));
        return false;
    }
    QString error;
    // The time-out is in seconds and at least one: a setting of 0 waits 1000 ms. The abort
    // descriptor lets Abort end the connect.
    std::unique_ptr<SocketTransport> socket =
        SocketTransport::connectTo(m_host, m_port, std::max(1, m_connectTimeout) * 1000, error, m_abortFd);
    if (!socket) {
        fail(error);
        return false;
    }
    m_peer = socket->peerAddress();
    m_local = socket->localAddress();
    // m_ssl means TLS from the first byte; m_authTls means a plain greeting followed by AUTH TLS.
    if (m_ssl || m_authTls)
        m_tls = std::make_unique<TlsSession>();
    if (m_ssl) {
        if (!secureControl(std::move(socket)))
            return false;
    } else {
        m_control = std::move(socket);
    }
    // Cleared so that no bytes from an earlier connection are parsed as this server's greeting.
    m_reader.clear();
    m_reader.setTransport(m_control.get());

    const FtpReply greeting = readReply();
    // Code 0: readReply has dropped the connection and set the error.
    if (greeting.code == 0)
        return false;
    if (greeting.code != 220) {
        fail(QStringLiteral("The server refused the connection: %1").arg(decode(greeting.joined())));
        return false;
    }
    // TLS starts after the greeting and before USER, so the user name and password travel
    // encrypted.
    if (m_authTls && !m_ssl && !startControlTls())
        return false;

    // 331 asks for the password; 230 is logged in without one, and 202 is also accepted as a
    // log-in.
    FtpReply reply = command("USER", m_user);
    if (reply.code == 331)
        reply = command("PASS", m_password);
    if (reply.code == 0)
        return false;
    if (reply.code != 230 && reply.code != 202) {
        fail(QStringLiteral("Log-in failed: %1").arg(decode(reply.joined())));
        return false;
    }

    // After the log-in, commands whose sending does not wait on another's
    // answer leave in one write (both test servers, plain and TLS, read
    // them in turn): PBSZ and PROT, FEAT, and on a server the run knows
    // already the PWD too, after OPTS UTF8 where it offers UTF8. Over a slow
    // link each write saved is a round trip per connection.
    const std::optional<FtpServerKnowledge::Facts> known =
        m_knowledge ? m_knowledge->factsFor(knowledgeKey()) : std::nullopt;
    // Example, TLS to a server the run has not met: one write of PBSZ, PROT and FEAT, then one of
    // OPTS (if UTF8 is offered), PWD and SYST (if neither MLSD nor MLST is offered). A known
    // server offering UTF8 gets a single write of PBSZ, PROT, FEAT, OPTS and PWD.
    const bool tls = m_ssl || m_authTls;
    std::vector<std::pair<QByteArray, QString>> batch;
    if (tls) {
        // Data connections are protected too (RFC 4217 9): listings and files never
        // travel in the clear on a TLS session.
        batch.push_back({"PBSZ", QStringLiteral("0")});
        batch.push_back({"PROT", QStringLiteral("P")});
    }
    batch.push_back({"FEAT", QString()});
    // OPTS goes before PWD: a server may name the folder in another encoding
    // until UTF8 is on.
    const bool optsAhead = known && known->utf8;
    if (optsAhead)
        batch.push_back({"OPTS", QStringLiteral("UTF8 ON")});
    if (known)
        batch.push_back({"PWD", QString()});
    if (!sendAll(batch))
        return false;
    // Replies arrive in the order the commands were sent, so they are read in that same order.
    if (tls) {
        for (const char *verb : {"PBSZ", "PROT"}) {
            const FtpReply protection = readReply();
            if (protection.code == 0)
                return false;
            if (!protection.isSuccess()) {
                fail(QStringLiteral("%1 failed: %2").arg(QLatin1String(verb), decode(protection.joined())));
                return false;
            }
        }
        // From here on, data connections must be protected as well.
        m_protectData = true;
    }
    const FtpReply features = readReply();
    if (features.code == 0)
        return false;
    // FEAT's answer decides whether OPTS and SYST are sent, so it is taken in before the second
    // write is built.
    takeFeatures(features);
    // Servers that announce UTF8 but want no OPTS answer 5xx; names stay UTF-8 anyway.
    const bool opts = !optsAhead && hasFeature("UTF8");
    // A server without MLSD is listed with LIST, whose first listing asks
    // SYST: asked here, in the same write as the PWD.
    const bool askSyst = !known && !hasFeature("MLSD") && !hasFeature("MLST");
    // OPTS sent in the first batch answers after FEAT and before PWD; only a lost connection
    // matters, a refusal is ignored.
    if (optsAhead && readReply().code == 0)
        return false;
    // A server not yet known gets its second write here, after FEAT's answer has been read.
    if (!known) {
        std::vector<std::pair<QByteArray, QString>> rest;
        if (opts)
            rest.push_back({"OPTS", QStringLiteral("UTF8 ON")});
        rest.push_back({"PWD", QString()});
        if (askSyst)
            rest.push_back({"SYST", QString()});
        // The OPTS reply comes before PWD's and is read first; as above, only code 0 stops the
        // log-in.
        if (!sendAll(rest) || (opts && readReply().code == 0))
            return false;
    }
    const FtpReply pwd = readReply();
    if (pwd.code == 0)
        return false;
    // SYST was sent after PWD, so its reply follows PWD's.
    if (askSyst) {
        const FtpReply syst = readReply();
        if (syst.code == 0)
            return false;
        takeSystReply(syst);
    }
    // Known not to offer UTF8, and offering it now.
    if (known && opts && command("OPTS", QStringLiteral("UTF8 ON")).code == 0)
        return false;
    // A PWD answered with anything but 257, or with no quoted name, leaves the home folder empty,
    // and "/" is used.
    if (pwd.code == 257)
        m_homeDir = decode(quotedPath(pwd.lines.last()));
    if (m_homeDir.isEmpty())
        m_homeDir = QStringLiteral("/");
    m_currentDir = m_homeDir;
    m_loggedIn = true;
    // Facts learned by an earlier connection are taken over after log-in, then the current facts
    // are published; shareKnowledge publishes only when they differ from what was last shared.
    if (known)
        adoptKnowledge(*known);
    shareKnowledge();
    return true;
}

bool FtpComponent::startControlTls()
{
    // Only 234 starts the handshake; any other answer ends the attempt.
    const FtpReply reply = command("AUTH", QStringLiteral("TLS"));
    if (reply.code == 0)
        return false;
    // Never fall back to the clear: the profile asked for TLS, and a server (or a man
    // in the middle) that refuses it must not get the password.
    if (reply.code != 234) {
        fail(QStringLiteral("The server does not offer TLS: %1").arg(decode(reply.joined())));
        return false;
    }
    // Bytes already buffered after the 234 arrived in the clear and would be read as though they
    // came over TLS, so the connection is refused.
    if (m_reader.hasBufferedBytes()) {
        fail(QStringLiteral("The server sent data in the clear after accepting AUTH TLS; connection refused."));
        return false;
    }
    // startControlTls runs only without m_ssl, so m_control holds the plain SocketTransport here;
    // ownership passes to secureControl.
    std::unique_ptr<SocketTransport> plain(static_cast<SocketTransport *>(m_control.release()));
    // The reader is detached while m_control is empty, so it never reads from the socket being
    // wrapped.
    m_reader.setTransport(nullptr);
    if (!secureControl(std::move(plain)))
        return false;
    m_reader.setTransport(m_control.get());
    return true;
}

bool FtpComponent::secureControl(std::unique_ptr<SocketTransport> socket)
{
    QString error;
    std::unique_ptr<TlsTransport> tls =
        TlsTransport::handshake(std::move(socket), *m_tls, m_host, false, timeoutMs(), error);
    if (!tls) {
        fail(error);
        return false;
    }
    // The certificate is judged before m_control is set; when it is refused, the TLS connection is
    // destroyed here and nothing else is sent.
    if (!checkCertificate(*tls))
        return false;
    m_control = std::move(tls);
    return true;
}

bool FtpComponent::checkCertificate(const TlsTransport &tls)
{
    const QString fingerprint = tls.certificateFingerprint();
    const bool verified = tls.certificateVerified();
    // The error text is kept only for an unverified certificate; firstUse starts false and is set
    // below.
    m_serverCertificate = {fingerprint, verified, verified ? QString() : tls.verificationError(), false};
    CertificateTrust trust(m_trustStorePath);
    // Read before decide, so the Changed message shows the fingerprint that was on record rather
    // than one written afterwards.
    const QString previous = trust.recorded(m_host, m_port);
    // With m_recordFirstUse false, FirstUse comes back without a write; RecordServerCertificate
    // can store it later.
    switch (trust.decide(m_host, m_port, fingerprint, verified, m_recordFirstUse)) {
    case CertificateTrust::Verdict::FirstUse:
        m_serverCertificate.firstUse = true;
        m_controlFingerprint = fingerprint;
        return true;
    case CertificateTrust::Verdict::Trusted:
        m_controlFingerprint = fingerprint;
        return true;
    case CertificateTrust::Verdict::Changed:
        fail(QStringLiteral("The certificate of %1 port %2 has changed since it was first trusted "
                            "(recorded SHA-256 %3, presented %4) and cannot be verified (%5); connection refused.")
                 .arg(m_host)
                 .arg(m_port)
                 .arg(previous, fingerprint, tls.verificationError()));
        return false;
    case CertificateTrust::Verdict::Unreadable:
        fail(QStringLiteral("The certificate of %1 port %2 cannot be verified (%3), and the record of trusted "
                            "certificates %4 cannot be read, so it cannot be checked against it; connection refused. "
                            "Mend or remove that file.")
                 .arg(m_host)
                 .arg(m_port)
                 .arg(tls.verificationError(), m_trustStorePath));
        return false;
    case CertificateTrust::Verdict::Busy:
        fail(QStringLiteral("The certificate of %1 port %2 cannot be verified (%3) and cannot be recorded for "
                            "trust on first use now: the record of trusted certificates %4 is busy, another "
                            "Tidewell process has kept it locked for too long; connection refused. Try again later.")
                 .arg(m_host)
                 .arg(m_port)
                 .arg(tls.verificationError(), m_trustStorePath));
        return false;
    // Untrusted breaks out to the general message after the switch.
    case CertificateTrust::Verdict::Untrusted:
        break;
    }
    fail(QStringLiteral("The certificate of %1 port %2 cannot be verified (%3) and cannot be recorded for "
                        "trust on first use; connection refused.")
             .arg(m_host)
             .arg(m_port)
             .arg(tls.verificationError()));
    return false;
}

void FtpComponent::takeSystReply(const FtpReply &reply)
{
    // Marked asked even when SYST fails, so it is not asked again; the listing filter is taken
    // only from a successful reply.
    m_systAsked = true;
    if (reply.isSuccess())
        m_listing.filterByPattern = ListingState::filterBySystReply(reply.joined().toStdString());
}

void FtpComponent::takeFeatures(const FtpReply &reply)
{
    // Cleared first, so a server answering FEAT with anything but 211 has no features and every
    // hasFeature call is false.
    m_features.clear();
    if (reply.code != 211)
        return; // a server without FEAT (RFC 959 only): plain commands
    // The first and last lines of a 211 reply are its opening and closing lines, so only the ones
    // between are read. Each is stored whole and by its first word, in upper case: " MLST
    // size*;modify*;" gives "MLST SIZE*;MODIFY*;" and "MLST".
    for (qsizetype i = 1; i + 1 < reply.lines.size(); ++i) {
        const QByteArray line = reply.lines[i].trimmed().toUpper();
        if (line.isEmpty())
            continue;
        m_features.insert(line);
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0)
            m_features.insert(line.left(blank));
    }
}

bool FtpComponent::HasSameSettingsAs(const FtpComponent &other) const
{
    // Only these settings are compared; the listing pattern, first-use recording and the progress
    // object play no part.
    return m_host == other.m_host && m_port == other.m_port && m_user == other.m_user &&
           m_password == other.m_password && m_passive == other.m_passive && m_authTls == other.m_authTls &&
           m_ssl == other.m_ssl && m_trustStorePath == other.m_trustStorePath && m_charset == other.m_charset &&
           m_connectTimeout == other.m_connectTimeout && m_readTimeout == other.m_readTimeout &&
           m_lowSpeedLimit == other.m_lowSpeedLimit;
}

FtpServerKnowledge::Key FtpComponent::knowledgeKey() const
{
    // Facts are shared only between connections that match in host, port, user, both TLS modes,
    // passive mode and charset.
    return {m_host, m_port, m_user, m_ssl, m_authTls, m_passive, m_charset};
}

FtpServerKnowledge::Facts FtpComponent::knownFacts() const
{
    FtpServerKnowledge::Facts facts;
    // Refused wins when both flags are set.
    facts.pathListing = m_pathListingRefused  ? FtpServerKnowledge::PathListing::Refused
                        : m_pathListingTrusted ? FtpServerKnowledge::PathListing::Taken
                                               : FtpServerKnowledge::PathListing::Unknown;
    facts.mlsdRefused = m_mlsdRefused;
    facts.systAsked = m_systAsked;
    // The filter is published only once SYST has been asked, so an untested default is not passed
    // on as learned.
    if (m_systAsked)
        facts.filterByPattern = m_listing.filterByPattern;
    facts.listFormat = m_listFormat;
    facts.dateVerb = m_dateVerb;
    facts.epsvWorks = m_epsvWorks;
    facts.epsvRefused = m_epsvRefused;
    // Taken from FEAT, so the next log-in to a known server sends OPTS UTF8 ON in its first write.
    facts.utf8 = hasFeature("UTF8");
    return facts;
}

void FtpComponent::adoptKnowledge(const FtpServerKnowledge::Facts &facts)
{
    m_pathListingRefused = facts.pathListing == FtpServerKnowledge::PathListing::Refused;
    m_pathListingTrusted = facts.pathListing == FtpServerKnowledge::PathListing::Taken;
    m_mlsdRefused = facts.mlsdRefused;
    if (facts.systAsked) {
        m_systAsked = true;
        m_listing.filterByPattern = facts.filterByPattern;
    }
    if (facts.listFormat) {
        m_listFormat = facts.listFormat;
        m_listing.listingFormat = *facts.listFormat;
    }
    m_dateVerb = facts.dateVerb;
    m_epsvRefused = facts.epsvRefused;
    // EPSV counts as working only if it was not also refused.
    m_epsvWorks = facts.epsvWorks && !facts.epsvRefused;
}

void FtpComponent::shareKnowledge()
{
    // Without a log-in nothing has been learned that is worth publishing.
    if (!m_knowledge || !m_loggedIn)
        return;
    const FtpServerKnowledge::Facts facts = knownFacts();
    // m_sharedFacts avoids publishing the same facts twice; dropConnection resets it, so each new
    // connection publishes once.
    if (facts == m_sharedFacts)
        return;
    m_sharedFacts = facts;
    m_knowledge->publish(knowledgeKey(), facts);
}

bool FtpComponent::hasFeature(const char *name) const
{
    // takeFeatures upper-cases what it stores, so callers pass upper-case names.
    return m_features.contains(QByteArray(name));
}

bool FtpComponent::IsConnected()
{
    if (!m_loggedIn || !m_control)
        return false;
    // A server that closed the connection while it sat idle is noticed here, so the next Connect
    // builds a new one.
    if (m_control->peerHasClosed()) {
        dropConnection(QStringLiteral("The server closed the connection."));
        return false;
    }
    return true;
}

void FtpComponent::Disconnect()
{
    if (m_control && m_loggedIn) {
        // A short wait: a server that does not answer QUIT is left anyway.
        const int wait = std::min(timeoutMs(), 3000);
        if (send("QUIT"))
            (void)readReply(wait);
        // readReply may have dropped the connection (time-out, 421), which empties m_control.
        if (m_control)
            (void)m_control->finish(std::min(wait, 1000));
    }
    const QString error = m_lastError;
    dropConnection({});
    m_lastError = error;
}

void FtpComponent::dropConnection(const QString &why)
{
    // close before reset drops the connection at once, without an orderly finish.
    if (m_control)
        m_control->close();
    m_reader.setTransport(nullptr);
    m_reader.clear();
    m_control.reset();
    m_tls.reset();
    // Everything learned is per connection; the shared store keeps its copy for the next log-in to
    // adopt.
    m_loggedIn = false;
    m_protectData = false;
    m_binary = false;
    m_epsvRefused = false;
    m_epsvWorks = false;
    m_dateVerb.clear();
    m_systAsked = false;
    m_listFormat.reset();
    m_mlsdRefused = false;
    m_pathListingRefused = false;
    m_pathListingTrusted = false;
    m_currentDirEntries = 0;
    m_currentDirListed.clear();
    m_lastReplyCode = 0;
    m_lastReplyText.clear();
    m_controlFingerprint.clear();
    m_sharedFacts = {};
    m_features.clear();
    m_homeDir.clear();
    m_currentDir.clear();
    // An empty reason leaves any earlier error as it was.
    if (!why.isEmpty())
        m_lastError = why;
}

void FtpComponent::fail(const QString &message)
{
    m_lastError = message;
}

void FtpComponent::emitInfo(const char *name, const QByteArray &text)
{
    if (m_progress)
        m_progress->ProgressInfo(QString::fromLatin1(name), decode(text));
}

QByteArray FtpComponent::encode(const QString &text) const
{
    // A charset name Qt does not know gives an invalid encoder, and the text falls back to UTF-8.
    if (!isUtf8(m_charset)) {
        QStringEncoder encoder(m_charset.toLatin1().constData());
        if (encoder.isValid())
            return encoder.encode(text);
    }
    return text.toUtf8();
}

QString FtpComponent::decode(const QByteArray &bytes) const
{
    if (!isUtf8(m_charset)) {
        QStringDecoder decoder(m_charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

bool FtpComponent::send(const QByteArray &verb, const QString &argument)
{
    return sendAll({{verb, argument}});
}

bool FtpComponent::sendAll(const std::vector<std::pair<QByteArray, QString>> &commands)
{
    if (!m_control) {
        fail(QStringLiteral("Not connected."));
        return false;
    }
    QByteArray lines;
    // Every argument is checked before anything is written, so one bad argument sends no command
    // of the batch.
    for (const auto &[verb, argument] : commands) {
        // CR or LF would end the command early and start another one of the sender's
        // choosing (a file named "x\r\nDELE y"); NUL is cut by many servers.
        if (argument.contains(QLatin1Char('\r')) || argument.contains(QLatin1Char('\n')) ||
            argument.contains(QChar(0))) {
            fail(QStringLiteral("Refused to send %1: its argument contains a line break or NUL.")
                     .arg(QString::fromLatin1(verb)));
            return false;
        }
    }
    for (const auto &[verb, argument] : commands) {
        QByteArray line = verb;
        if (!argument.isEmpty())
            line += ' ' + encode(argument);
        // The password never reaches the progress messages.
        emitInfo("FtpCmdSent", verb == "PASS" ? QByteArray("PASS ****") : line);
        lines += line + "\r\n";
    }
    // One write: the commands leave in one segment, and the server reads them together.
    const IoStatus status = m_control->write(lines.constData(), static_cast<size_t>(lines.size()), timeoutMs());
    if (status != IoStatus::Ok) {
        // The message is built before dropConnection runs, so m_control and its error text still
        // exist.
        dropConnection(QStringLiteral("Connection lost while sending %1: %2")
                           .arg(QString::fromLatin1(commands.front().first),
                                m_control ? m_control->errorText() : QString()));
        return false;
    }
    return true;
}

FtpReply FtpComponent::readReply(int timeout)
{
    FtpReply reply;
    if (!m_control) {
        fail(QStringLiteral("Not connected."));
        return reply;
    }
    // A negative time-out selects the default timeoutMs().
    const int wait = timeout < 0 ? timeoutMs() : timeout;
    switch (m_reader.read(reply, wait)) {
    case ReplyReader::Status::Ok:
        break;
    case ReplyReader::Status::TimedOut:
        // Rounded up to whole seconds: 2500 ms reads "3 s".
        dropConnection(QStringLiteral("The server did not answer within %1 s.").arg((wait + 999) / 1000));
        return FtpReply{};
    case ReplyReader::Status::Closed:
        dropConnection(QStringLiteral("The server closed the connection."));
        return FtpReply{};
    case ReplyReader::Status::Garbage:
        dropConnection(QStringLiteral("The server sent something that is not an FTP reply."));
        return FtpReply{};
    case ReplyReader::Status::Failed:
        // errorText is read while building the argument, before dropConnection resets m_control.
        dropConnection(QStringLiteral("Connection lost: %1").arg(m_control->errorText()));
        return FtpReply{};
    }
    m_lastReplyCode = reply.code;
    m_lastReplyText = decode(reply.joined());
    emitInfo("FtpCmdResp", reply.joined());
    // 421 means the server is closing; the reply still comes back with its code, but later
    // commands fail with "Not connected.".
    if (reply.code == 421) {
        const QString text = decode(reply.joined());
        dropConnection(QStringLiteral("The server closed the connection: %1").arg(text));
    }
    return reply;
}

FtpReply FtpComponent::command(const QByteArray &verb, const QString &argument)
{
    if (!send(verb, argument))
        return FtpReply{};
    return readReply();
}

bool FtpComponent::simpleCommand(const QByteArray &verb, const QString &argument, int expectedClass)
{
    const FtpReply reply = command(verb, argument);
    // Code 0: the connection is already gone and the error set.
    if (reply.code == 0)
        return false;
    // The class is the first digit: 250 / 100 is 2 for CWD, 350 / 100 is 3 for RNFR.
    if (reply.code / 100 != expectedClass) {
        fail(QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(verb), decode(reply.joined())));
        return false;
    }
    return true;
}

bool FtpComponent::ensureConnected()
{
    if (m_loggedIn && m_control)
        return true;
    fail(QStringLiteral("Not connected."));
    return false;
}

bool FtpComponent::ensureBinary()
{
    if (m_binary)
        return true;
    if (!simpleCommand("TYPE", QStringLiteral("I"), 2))
        return false;
    m_binary = true;
    return true;
}

QString FtpComponent::ResolvePath(const QString &path) const
{
    QString full = path;
    // A relative path is joined to the home folder, not the current one. Example: home /home/u and
    // "a/./b" give "/home/u/a/b"; empty parts and "." go, ".." stays.
    if (!full.startsWith(QLatin1Char('/'))) {
        // Servers whose folders are not slash paths (VMS, MVS) get the path as given.
        if (!m_homeDir.startsWith(QLatin1Char('/')))
            return path.isEmpty() ? m_homeDir : path;
        full = m_homeDir + QLatin1Char('/') + path;
    }
    QStringList parts;
    for (const QString &part : full.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts << part;
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool FtpComponent::ChangeRemoteDir(const QString &path)
{
    m_lastError.clear();
    if (!ensureConnected())
        return false;
    const QString folder = ResolvePath(path);
    // CWD is skipped when the folder is already current; dropConnection empties m_currentDir.
    if (folder == m_currentDir)
        return true;
    if (!simpleCommand("CWD", folder, 2))
        return false;
    m_currentDir = folder;
    return true;
}

qint64 FtpComponent::GetSizeByName64(const QString &remotePath)
{
    m_lastError.clear();
    if (!ensureConnected() || !ensureBinary())
        return -1;
    return sizeFromReply(command("SIZE", ResolvePath(remotePath)));
}

qint64 FtpComponent::GetSizeByName64(const QString &remotePath, int answerWithinMs)
{
    m_lastError.clear();
    // Sent and read apart so answerWithinMs replaces the default wait; a time-out there drops the
    // connection.
    if (!ensureConnected() || !ensureBinary() || !send("SIZE", ResolvePath(remotePath)))
        return -1;
    return sizeFromReply(readReply(answerWithinMs));
}

qint64 FtpComponent::sizeFromReply(const FtpReply &reply)
{
    if (reply.code != 213) {
        if (reply.code != 0)
            fail(QStringLiteral("SIZE failed: %1").arg(decode(reply.joined())));
        return -1;
    }
    bool ok = false;
    // A reply that is not a number, or is negative, gives -1 with the reply text in the error.
    const qint64 size = reply.lastLineText().trimmed().toLongLong(&ok);
    if (!ok || size < 0) {
        fail(QStringLiteral("SIZE gave no size: %1").arg(decode(reply.joined())));
        return -1;
    }
    return size;
}

bool FtpComponent::CreateRemoteDir(const QString &path)
{
    m_lastError.clear();
    return ensureConnected() && simpleCommand("MKD", ResolvePath(path), 2);
}

bool FtpComponent::RemoveRemoteDir(const QString &path)
{
    m_lastError.clear();
    return ensureConnected() && simpleCommand("RMD", ResolvePath(path), 2);
}

bool FtpComponent::DeleteRemoteFile(const QString &path)
{
    m_lastError.clear();
    return ensureConnected() && simpleCommand("DELE", ResolvePath(path), 2);
}

bool FtpComponent::RenameRemoteFile(const QString &oldPath, const QString &newPath)
{
    m_lastError.clear();
    if (!ensureConnected())
        return false;
    const QString from = ResolvePath(oldPath);
    const QString to = ResolvePath(newPath);
    // Check both names before RNFR, so a refused RNTO never leaves a rename pending.
    if (to.contains(QLatin1Char('\r')) || to.contains(QLatin1Char('\n')) || to.contains(QChar(0))) {
        fail(QStringLiteral("Refused to send RNTO: its argument contains a line break or NUL."));
        return false;
    }
    // RNTO is sent only after RNFR answered 3xx.
    return simpleCommand("RNFR", from, 3) && simpleCommand("RNTO", to, 2);
}

FtpComponent::BufferCommit FtpComponent::CommitBuffer(const QString &buffer, const QString &destination,
                                                      qint64 expectedSize, const QDateTime &time)
{
    BufferCommit result;
    m_lastError.clear();
    if (!ensureConnected() || !ensureBinary())
        return result;
    const QString from = ResolvePath(buffer);
    const QString to = ResolvePath(destination);
    // Checked before RNFR, so a refused RNTO never leaves a rename pending.
    if (to.contains(QLatin1Char('\r')) || to.contains(QLatin1Char('\n')) || to.contains(QChar(0))) {
        fail(QStringLiteral("Refused to send RNTO: its argument contains a line break or NUL."));
        return result;
    }
    // Only a command this server has taken for setting times goes out ahead of
    // the replies: MDTM with a time is a plain date query on servers that do not
    // set times.
    QByteArray dateVerb = m_dateVerb;
    // With no verb learned yet, MFMT is tried when FEAT lists it; otherwise no time command goes
    // in the batch.
    if (dateVerb.isEmpty() && hasFeature("MFMT"))
        dateVerb = "MFMT";
    // An invalid time sends no time command.
    if (!time.isValid())
        dateVerb.clear();
    const QString dateArgument = timeArgument(time, from);
    // SIZE, time and RNFR change nothing the next run could see: they go out
    // together. The RNTO, which replaces the destination, waits for the size.
    const bool sent = dateVerb.isEmpty() ? sendAll({{"SIZE", from}, {"RNFR", from}})
                                         : sendAll({{"SIZE", from}, {dateVerb, dateArgument}, {"RNFR", from}});
    if (!sent)
        return result;
    // Replies are read in the order sent: SIZE, then the time command, then RNFR.
    const FtpReply size = readReply();
    if (size.code == 0)
        return result;
    result.size = sizeFromReply(size);
    if (!dateVerb.isEmpty()) {
        const FtpReply date = readReply();
        if (date.code == 0)
            return result;
        // A time that could not be set does not stop the rename.
        result.timeSet = date.isSuccess();
    }
    const FtpReply rnfr = readReply();
    if (rnfr.code == 0)
        return result;
    // A server that cannot tell the size is taken at its word, as by a SIZE alone.
    if (result.size >= 0 && result.size != expectedSize) {
        result.sizeDiffers = true;
        fail(QStringLiteral("The server holds %1 bytes of %2 in %3.").arg(result.size).arg(expectedSize).arg(from));
        return result;
    }
    if (rnfr.code / 100 != 3) {
        fail(QStringLiteral("RNFR failed: %1").arg(decode(rnfr.joined())));
        return result;
    }
    result.renamed = simpleCommand("RNTO", to, 2);
    // Clears any error from the SIZE reply once the rename has gone through.
    if (result.renamed)
        m_lastError.clear();
    return result;
}

void FtpComponent::RenameBuffers(QList<BufferRename> &renames)
{
    m_lastError.clear();
    if (!ensureConnected())
        return;
    QByteArray dateVerb = m_dateVerb;
    if (dateVerb.isEmpty() && hasFeature("MFMT"))
        dateVerb = "MFMT";
    const auto unsafe = [](const QString &path) {
        return path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')) || path.contains(QChar(0));
    };
    // Three short replies per buffer: 32 buffers answer in a few KiB, far
    // below what a socket holds, so the server never waits for us to read
    // while we wait for it to read.
    constexpr qsizetype kPerWrite = 32;
    // Batches of 32: 70 renames go as 0–31, 32–63 and 64–69.
    for (qsizetype begin = 0; begin < renames.size(); begin += kPerWrite) {
        const qsizetype end = qMin(renames.size(), begin + kPerWrite);
        std::vector<std::pair<QByteArray, QString>> commands;
        QList<qsizetype> sent;
        for (qsizetype i = begin; i < end; ++i) {
            BufferRename &rename = renames[i];
            const QString from = ResolvePath(rename.buffer);
            const QString to = ResolvePath(rename.destination);
            // Checked here, so that one bad name never leaves an RNFR pending
            // or refuses the commands of the others.
            if (unsafe(from) || unsafe(to)) {
                fail(QStringLiteral("Refused to send RNFR/RNTO: an argument contains a line break or NUL."));
                continue;
            }
            // The reading loop below tests the same condition, so the replies line up with the
            // commands.
            if (rename.time.isValid() && !dateVerb.isEmpty())
                commands.push_back({dateVerb, timeArgument(rename.time, from)});
            commands.push_back({"RNFR", from});
            commands.push_back({"RNTO", to});
            sent.append(i);
        }
        if (sent.isEmpty())
            continue;
        // A failed write has dropped the connection; the remaining renames stay unrenamed.
        if (!sendAll(commands))
            return;
        for (const qsizetype i : std::as_const(sent)) {
            BufferRename &rename = renames[i];
            if (rename.time.isValid() && !dateVerb.isEmpty()) {
                const FtpReply date = readReply();
                if (date.code == 0)
                    return;
                rename.timeSet = date.isSuccess();
            }
            const FtpReply rnfr = readReply();
            if (rnfr.code == 0)
                return;
            const FtpReply rnto = readReply();
            if (rnto.code == 0)
                return;
            // When RNFR was refused the message quotes its reply; otherwise it quotes the RNTO's.
            rename.renamed = rnfr.code / 100 == 3 && rnto.code / 100 == 2;
            if (!rename.renamed)
                fail(QStringLiteral("Rename of %1 failed: %2")
                         .arg(rename.buffer, decode(rnfr.code / 100 == 3 ? rnto.joined() : rnfr.joined())));
        }
    }
}

bool FtpComponent::SetRemoteFileDateTime(const QDateTime &time, const QString &remotePath)
{
    m_lastError.clear();
    if (!ensureConnected())
        return false;
    if (!time.isValid()) {
        fail(QStringLiteral("No time to set."));
        return false;
    }
    const QString argument = timeArgument(time, ResolvePath(remotePath));
    FtpReply reply;
    // MFMT, then MDTM, then SITE UTIME; the first of the first two that works is kept as
    // m_dateVerb and shared, so CommitBuffer and RenameBuffers can batch it.
    if (hasFeature("MFMT")) {
        reply = command("MFMT", argument);
        if (reply.isSuccess()) {
            m_dateVerb = "MFMT";
            shareKnowledge();
        }
        // A refusal moves on to the next command; code 0 means the connection is gone and nothing
        // more is tried.
        if (reply.isSuccess() || reply.code == 0)
            return reply.isSuccess();
    }
    // vsftpd (mdtm_write) and others take MDTM with a time before the name.
    reply = command("MDTM", argument);
    if (reply.isSuccess()) {
        m_dateVerb = "MDTM";
        shareKnowledge();
    }
    if (reply.isSuccess() || reply.code == 0)
        return reply.isSuccess();
    // ProFTPD's mod_site_misc and others.
    reply = command("SITE", QStringLiteral("UTIME ") + argument);
    if (reply.isSuccess())
        return true;
    // Code 0 already carries its own error.
    if (reply.code != 0)
        fail(QStringLiteral("The server cannot set modification times: %1").arg(decode(reply.joined())));
    return false;
}
