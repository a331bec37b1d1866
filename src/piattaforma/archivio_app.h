#pragma once
// Local storage: named text items, plain (a JSON file in the application's folder) or
// secret (the user's secure storage under "olmavanti." + name).
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace olmavanti {

// A failure of the file system or of the secure storage, with the platform's message.
class ErroreArchivio : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArchivioApp {
public:
    // The per-user application folder that holds storage and the single-instance files.
    static QString cartellaPredefinita();
    // Opens (creating it) the storage folder; `cartella` empty means the default one.
    static QCoro::Task<std::shared_ptr<ArchivioApp>> apri(QString cartella = {});

    QCoro::Task<std::optional<QString>> leggi(QString nome, bool segreto = false);
    QCoro::Task<void> scrivi(QString nome, QString testo, bool segreto = false);

    QString _file(const QString& nome) const;
    const QString& cartella() const { return _cartella; }

    // Secure-storage service name; tests may point it elsewhere.
    static inline QString servizio = QStringLiteral("olmavanti");

private:
    explicit ArchivioApp(QString cartella) : _cartella(std::move(cartella)) {}
    QString _cartella;
};

}  // namespace olmavanti
