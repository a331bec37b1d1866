#pragma once
// A list model of rows (one QVariantMap each, a role per key) for the list views. Setting new
// rows with the same keys in the same order updates them in place, so a redraw keeps the
// scroll position; anything else resets the model.
#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace olmavanti {

class ModelloRighe : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    // `ruoli`: the keys of the rows; `chiave`: the key that identifies a row.
    ModelloRighe(QList<QByteArray> ruoli, QByteArray chiave, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& indice, int ruolo) const override;
    QHash<int, QByteArray> roleNames() const override;

    void imposta(QList<QVariantMap> righe);
    const QList<QVariantMap>& righe() const { return _righe; }
    Q_INVOKABLE QVariantMap riga(int i) const { return _righe.value(i); }

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> _ruoli;
    QByteArray _chiave;
    QList<QVariantMap> _righe;
};

}  // namespace olmavanti
