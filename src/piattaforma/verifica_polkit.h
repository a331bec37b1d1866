#pragma once
// User verification through polkit: our own action, checked on the system bus for this
// process, with the authentication agent allowed to ask the person.
#include "piattaforma/verifica_utente.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <chrono>
#include <optional>

namespace olmavanti {

// Declared in assets/linux/org.olmavanti.policy, installed with the application.
inline constexpr const char* kAzionePolkit = "org.olmavanti.approva";

// polkit's answer to CheckAuthorization: (is_authorized, is_challenge, details).
struct RispostaPolkit {
    bool autorizzato = false;
    bool sfida = false;
    QMap<QString, QString> dettagli;
};

EsitoVerifica esitoPolkit(const RispostaPolkit& risposta);

// The process start time (clock ticks since boot, field 22) from the text of /proc/<pid>/stat;
// nothing when the text is not in that form.
std::optional<quint64> inizioProcesso(const QByteArray& stat);

class VerificaPolkit : public VerificaUtente {
public:
    // The system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
    VerificaPolkit() = default;
    explicit VerificaPolkit(QDBusConnection bus) : _bus(std::move(bus)) {}

    QCoro::Task<EsitoVerifica> verifica(QString motivo) override;

    // The person may take a while to answer the authentication dialog; after this the dialog is
    // withdrawn and the verification counts as not passed.
    std::chrono::milliseconds attesa{std::chrono::seconds(120)};

private:
    std::optional<QDBusConnection> _bus;
};

}  // namespace olmavanti
