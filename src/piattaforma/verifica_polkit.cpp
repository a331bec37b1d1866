#include "piattaforma/verifica_polkit.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QTimer>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace olmavanti {

Q_LOGGING_CATEGORY(logPolkit, "olmavanti.verifica")

// How polkit answers, with AllowUserInteraction set:
// - authorized: the person authenticated (or the rules allow it outright);
// - not authorized, no challenge: refused, failed or dismissed ("polkit.dismissed") — the
//   person did not pass;
// - not authorized with is_challenge: polkit could have asked but found no authentication
//   agent for the session, so nobody was asked — the system cannot verify;
// - a D-Bus error (no polkit, "Action ... is not registered", NotAuthorized for the call
//   itself): the system cannot verify;
// - no answer within our bound: the dialog went unanswered, the person did not pass.
EsitoVerifica esitoPolkit(const RispostaPolkit& r) {
    if (r.autorizzato) return EsitoVerifica::verificato;
    if (r.sfida) return EsitoVerifica::impossibile;
    return EsitoVerifica::negato;
}

std::optional<quint64> inizioProcesso(const QByteArray& stat) {
    // The command name (field 2) is in parentheses and may itself hold spaces and ")".
    const qsizetype chiusa = stat.lastIndexOf(')');
    if (chiusa < 0) return std::nullopt;
    const QList<QByteArray> campi = stat.mid(chiusa + 1).simplified().split(' ');
    // campi[0] is field 3 (state), so field 22 is campi[19].
    if (campi.size() < 20) return std::nullopt;
    bool ok = false;
    const quint64 valore = campi[19].toULongLong(&ok);
    if (!ok) return std::nullopt;
    return valore;
}

namespace {

QDBusArgument soggettoQuestoProcesso() {
    QDBusArgument a;
    a.beginStructure();
    a << QStringLiteral("unix-process");
    a.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    const auto voce = [&a](const QString& chiave, const QVariant& valore) {
        a.beginMapEntry();
        a << chiave << QDBusVariant(valore);
        a.endMapEntry();
    };
#ifndef Q_OS_WIN
    voce(QStringLiteral("pid"), QVariant::fromValue<quint32>(static_cast<quint32>(::getpid())));
    QFile stat(QStringLiteral("/proc/self/stat"));
    // Without the start time polkit looks it up itself; with it a recycled pid cannot pass for us.
    if (stat.open(QIODevice::ReadOnly)) {
        if (const auto inizio = inizioProcesso(stat.readAll()))
            voce(QStringLiteral("start-time"), QVariant::fromValue<quint64>(*inizio));
    }
    voce(QStringLiteral("uid"), QVariant::fromValue<qint32>(static_cast<qint32>(::getuid())));
#endif
    a.endMap();
    a.endStructure();
    return a;
}

// polkit refuses the whole call ("Only trusted callers (e.g. uid 0 or an action owner) can use
// CheckAuthorization() and pass details") when an unprivileged process passes any detail, so
// the reason cannot reach the dialog: the dialog shows the action's own message.
QDBusArgument dettagliVuoti() {
    QDBusArgument a;
    a.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    a.endMap();
    return a;
}

std::optional<RispostaPolkit> leggiRisposta(const QDBusMessage& m) {
    if (m.type() != QDBusMessage::ReplyMessage || m.signature() != QLatin1String("(bba{ss})")) return std::nullopt;
    const QDBusArgument a = m.arguments().value(0).value<QDBusArgument>();
    RispostaPolkit r;
    a.beginStructure();
    a >> r.autorizzato >> r.sfida;
    a.beginMap();
    while (!a.atEnd()) {
        QString chiave, valore;
        a.beginMapEntry();
        a >> chiave >> valore;
        a.endMapEntry();
        r.dettagli.insert(chiave, valore);
    }
    a.endMap();
    a.endStructure();
    return r;
}

}  // namespace

QCoro::Task<EsitoVerifica> VerificaPolkit::verifica(QString motivo) {
    const QDBusConnection bus = _bus ? *_bus : QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCInfo(logPolkit) << "nessun bus di sistema:" << bus.lastError().message();
        co_return EsitoVerifica::impossibile;
    }
    const QString servizio = QStringLiteral("org.freedesktop.PolicyKit1");
    const QString oggetto = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
    const QString interfaccia = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
    // Unique per caller, so that a dialog we stop waiting for can be withdrawn.
    static int progressivo = 0;
    const QString annullamento =
        QStringLiteral("olmavanti-%1-%2").arg(QCoreApplication::applicationPid()).arg(++progressivo);

    QDBusMessage chiamata =
        QDBusMessage::createMethodCall(servizio, oggetto, interfaccia, QStringLiteral("CheckAuthorization"));
    chiamata << QVariant::fromValue(soggettoQuestoProcesso()) << QString::fromLatin1(kAzionePolkit)
             << QVariant::fromValue(dettagliVuoti()) << QVariant::fromValue<quint32>(1)  // AllowUserInteraction
             << annullamento;
    qCDebug(logPolkit) << "verifica:" << motivo;

    // Our own bound decides (the bus's is only a backstop), so that running out of time is told
    // apart from polkit failing.
    const QDBusPendingCall chiamataInCorso =
        bus.asyncCall(chiamata, static_cast<int>((attesa + std::chrono::seconds(10)).count()));
    QDBusPendingCallWatcher osservatore(chiamataInCorso);
    QTimer segnale;  // single shot: the one signal awaited, brought forward by the answer
    segnale.setSingleShot(true);
    QObject::connect(&osservatore, &QDBusPendingCallWatcher::finished, &segnale, [&segnale] { segnale.start(0); });
    segnale.start(attesa);
    co_await qCoro(&segnale, &QTimer::timeout);

    if (!chiamataInCorso.isFinished()) {
        // The dialog was shown and nobody passed it in time: that is no verification, and an
        // optional one must not go through for it. The stale dialog is withdrawn.
        qCInfo(logPolkit) << "nessuna risposta entro" << attesa.count() << "ms";
        bus.asyncCall(
            QDBusMessage::createMethodCall(servizio, oggetto, interfaccia, QStringLiteral("CancelCheckAuthorization"))
            << annullamento);
        co_return EsitoVerifica::negato;
    }
    const QDBusMessage risposta = chiamataInCorso.reply();
    if (risposta.type() == QDBusMessage::ErrorMessage) {
        qCInfo(logPolkit) << "polkit:" << risposta.errorName() << risposta.errorMessage();
        co_return EsitoVerifica::impossibile;
    }
    const auto r = leggiRisposta(risposta);
    if (!r) {
        qCInfo(logPolkit) << "risposta di polkit non valida:" << risposta.signature();
        co_return EsitoVerifica::impossibile;
    }
    co_return esitoPolkit(*r);
}

}  // namespace olmavanti
