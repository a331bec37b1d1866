// The update client: fetching the manifest and streaming a release file to disk.
#include "core/aggiornamenti/aggiornamenti.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/proto/limite_risposta.h"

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

// This user's own cache folder: the shared temporary folder would let another local user
// prepare the download folder.
QString temporaneaPredefinita() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/olmavanti");
}

// The download folder, this user's alone: created 0700, or an existing one accepted only when it
// is a real folder (not a link) owned by this user; a looser mode of ours is closed.
void cartellaPrivata(const QString& cartella) {
    const QFileInfo info(cartella);
    if (!QDir().mkpath(info.absolutePath()))
        throw ErroreAggiornamento(QStringLiteral("non riesco a creare ") + info.absolutePath());
#ifdef Q_OS_WIN
    if (!QDir().mkpath(cartella)) throw ErroreAggiornamento(QStringLiteral("non riesco a creare ") + cartella);
#else
    const QByteArray p = QFile::encodeName(cartella);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        throw ErroreAggiornamento(QStringLiteral("non riesco a creare ") + cartella);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ErroreAggiornamento(QStringLiteral("la cartella degli scaricamenti non è una cartella: ") + cartella);
    if (st.st_uid != ::geteuid())
        throw ErroreAggiornamento(QStringLiteral("la cartella degli scaricamenti appartiene a un altro utente: ") +
                                  cartella);
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        throw ErroreAggiornamento(QStringLiteral("non riesco a rendere privata ") + cartella);
#endif
}

// Opens a new file for writing that did not exist a moment before and is not reached through a
// link: whatever was at that path is removed first, and a race that puts something back fails.
bool apriNuovo(QFile& file, const QString& percorso) {
#ifdef Q_OS_WIN
    file.setFileName(percorso);
    return file.open(QIODevice::NewOnly | QIODevice::WriteOnly);
#else
    const QByteArray p = QFile::encodeName(percorso);
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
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
    const auto troppo = limitaRisposta(r.get(), kManifestMassimo);
    co_await r.get();
    if (*troppo)
        throw ErroreAggiornamento("manifest troppo grande (oltre " + std::to_string(kManifestMassimo) + " byte)");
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
    cartellaPrivata(cartella);
    const QString percorso = cartella + QLatin1Char('/') + nome;
    // QFileInfo::exists follows links: a dangling one must go too.
    if ((QFileInfo(percorso).isSymLink() || QFile::exists(percorso)) && !QFile::remove(percorso))
        throw ErroreAggiornamento(QStringLiteral("non riesco a cancellare ") + percorso);

    QNetworkRequest richiesta(QUrl(_base() + QStringLiteral("/scarica/") + nome));
    // No data for this long ends the download; its length is bounded by the manifest.
    richiesta.setTransferTimeout(static_cast<int>(tempiAggiornamenti().silenzioScaricamento.count()));
    Risposta r(client().get(richiesta));
    r->setReadBufferSize(1 << 20);

    QFile file;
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
            if (!apriNuovo(file, percorso)) {
                erroreFile =
                    file.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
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
