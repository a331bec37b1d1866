// The update client: fetching the manifest and streaming a release file to disk.
#include "core/aggiornamenti/aggiornamenti.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace olmavanti {

Q_LOGGING_CATEGORY(logAggiornamenti, "olmavanti.aggiornamenti")

namespace {

struct CancellaDopo {
    void operator()(QNetworkReply* r) const {
        if (r) r->deleteLater();
    }
};
using Risposta = std::unique_ptr<QNetworkReply, CancellaDopo>;

// The HTTP status of a reply, or 0 when no HTTP answer arrived.
int statoDi(const QNetworkReply& r) {
    const QVariant v = r.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

QString temporaneaPredefinita() {
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

}  // namespace

Aggiornamenti::Aggiornamenti(const Protocollo& protocollo_, QString postino_, QString chiaveRilasci_, QString versione_,
                             std::function<QString()> cartellaTemporanea_)
    : protocollo(protocollo_),
      postino(std::move(postino_)),
      chiaveRilasci(std::move(chiaveRilasci_)),
      versione(std::move(versione_)),
      cartellaTemporanea(cartellaTemporanea_ ? std::move(cartellaTemporanea_) : &temporaneaPredefinita) {}

Aggiornamenti::~Aggiornamenti() = default;

QNetworkAccessManager& Aggiornamenti::client() {
    if (!_client) _client = std::make_unique<QNetworkAccessManager>();
    return *_client;
}

QString Aggiornamenti::_base() const {
    static const QRegularExpression barre(QStringLiteral("/+$"));
    QString b = postino;
    return b.remove(barre);
}

QCoro::Task<Controllo> Aggiornamenti::controlla(std::int64_t visto) {
    if (chiaveRilasci.isEmpty())
        co_return Controllo{Esito::nonSupportata, std::nullopt, std::string("nessuna chiave dei rilasci fissata")};
    QNetworkRequest richiesta(QUrl(_base() + QStringLiteral("/scarica/versioni.json")));
    richiesta.setTransferTimeout(static_cast<int>(tempiAggiornamenti().attesaManifest.count()));
    Risposta r(client().get(richiesta));
    co_await r.get();
    const int stato = statoDi(*r);
    if (stato == 0) throw ErroreRete(r->errorString().toStdString());
    if (stato == 404)
        co_return Controllo{Esito::nonSupportata, std::nullopt,
                            std::string("questa installazione non pubblica un manifest")};
    if (stato != 200) throw ErroreAggiornamento("manifest non raggiungibile (" + std::to_string(stato) + ")");
    if (r->error() != QNetworkReply::NoError) throw ErroreRete(r->errorString().toStdString());
    const QByteArray corpo = r->readAll();
    Manifest m =
        verificaManifest(protocollo, std::string_view(corpo.constData(), static_cast<std::size_t>(corpo.size())),
                         chiaveRilasci.toStdString(), visto);
    if (!m.mio())
        co_return Controllo{Esito::nonSupportata, std::move(m),
                            std::string("il rilascio non ha il file di questo sistema")};
    const Esito esito =
        confrontaVersioni(m.versione, versione.toStdString()) > 0 ? Esito::cePiuNuova : Esito::aggiornata;
    co_return Controllo{esito, std::move(m), std::nullopt};
}

QCoro::Task<QString> Aggiornamenti::scarica(Manifest manifest, Progresso progresso) {
    const FileRilascio* mio = manifest.mio();
    if (!mio) throw ErroreAggiornamento(std::string("il rilascio non ha il file di questo sistema"));
    const FileRilascio voce = *mio;
    const QString nome = QString::fromStdString(voce.nome);

    const QString cartella = cartellaTemporanea() + QStringLiteral("/aggiornamenti");
    if (!QDir().mkpath(cartella)) throw ErroreAggiornamento(QStringLiteral("non riesco a creare ") + cartella);
    const QString percorso = cartella + QLatin1Char('/') + nome;
    if (QFile::exists(percorso) && !QFile::remove(percorso))
        throw ErroreAggiornamento(QStringLiteral("non riesco a cancellare ") + percorso);

    QNetworkRequest richiesta(QUrl(_base() + QStringLiteral("/scarica/") + nome));
    // No data for this long ends the download; its length is bounded by the manifest.
    richiesta.setTransferTimeout(static_cast<int>(tempiAggiornamenti().silenzioScaricamento.count()));
    Risposta r(client().get(richiesta));
    r->setReadBufferSize(1 << 20);

    QFile file(percorso);
    QCryptographicHash impronta(QCryptographicHash::Sha256);
    AccumulatoreSink<QByteArray> sink;
    std::int64_t totale = 0;
    int stato = 0;
    bool fermo = false;   // receiving stopped on purpose
    bool troppi = false;  // more bytes than announced
    std::optional<QString> erroreFile;

    auto ferma = [&r, &fermo] {
        fermo = true;
        // Aborting from inside readyRead would resume this coroutine in the middle of the slot.
        QNetworkReply* risposta = r.get();
        QMetaObject::invokeMethod(
            risposta,
            [risposta] {
                if (!risposta->isFinished()) risposta->abort();
            },
            Qt::QueuedConnection);
    };
    auto leggi = [&] {
        if (fermo) return;
        if (stato == 0) {
            stato = statoDi(*r);
            if (stato != 200) return ferma();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                erroreFile = file.errorString();
                return ferma();
            }
        }
        while (r->bytesAvailable() > 0) {
            const QByteArray pezzo = r->read(64 * 1024);
            totale += pezzo.size();
            if (totale > voce.byte) {  // neither hashed nor written
                troppi = true;
                return ferma();
            }
            impronta.addData(pezzo);
            if (file.write(pezzo) != pezzo.size()) {
                erroreFile = file.errorString();
                return ferma();
            }
            if (progresso) progresso(totale, voce.byte);
        }
    };
    {
        QObject contesto;  // ends the connection before the locals it uses
        QObject::connect(r.get(), &QNetworkReply::readyRead, &contesto, leggi);
        if (!r->isFinished()) co_await qCoro(r.get(), &QNetworkReply::finished);
        leggi();  // what arrived together with the end
    }
    if (stato == 0) stato = statoDi(*r);
    sink.add(impronta.result());
    file.close();

    auto butta = [&] { QFile::remove(percorso); };
    if (stato == 0) {
        butta();
        throw ErroreRete(r->errorString().toStdString());
    }
    if (stato != 200) {
        butta();
        throw ErroreAggiornamento("file non scaricabile (" + std::to_string(stato) + ")");
    }
    if (erroreFile) {
        butta();
        throw ErroreAggiornamento(QStringLiteral("non riesco a scrivere ") + percorso + QStringLiteral(": ") +
                                  *erroreFile);
    }
    if (!troppi && r->error() != QNetworkReply::NoError) {
        butta();  // a broken stream leaves nothing half written
        throw ErroreRete(r->errorString().toStdString());
    }
    if (totale != voce.byte) {
        butta();
        throw ErroreAggiornamento("il file scaricato è di " + std::to_string(totale) + " byte invece di " +
                                  std::to_string(voce.byte));
    }
    if (sink.valore->toHex().toStdString() != voce.sha256) {
        butta();
        throw ErroreAggiornamento(std::string("l'impronta del file scaricato non è quella del manifest"));
    }
    qCInfo(logAggiornamenti).noquote() << "scaricato" << percorso << totale << "byte";
    co_return percorso;
}

}  // namespace olmavanti
