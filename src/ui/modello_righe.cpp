/*
 * Keeps a list of row maps behind a list model, each name in the role list becoming a role from
 * Qt::UserRole up. The rows are matched by the identifying key: the same count with the same keys
 * in the same order updates rows in place, and anything else resets the model.
 */
#include "ui/modello_righe.h"

namespace olmavanti {

ModelloRighe::ModelloRighe(QList<QByteArray> ruoli, QByteArray chiave, QObject* parent)
    : QAbstractListModel(parent), _ruoli(std::move(ruoli)), _chiave(std::move(chiave)) {}

int ModelloRighe::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_righe.size());
}

QVariant ModelloRighe::data(const QModelIndex& indice, int ruolo) const {
    const int r = indice.row();
    const int k = ruolo - Qt::UserRole;
    // A role outside the list or a row out of range gives an invalid QVariant instead of reading
    // past the end.
    if (r < 0 || r >= _righe.size() || k < 0 || k >= _ruoli.size()) return {};
    return _righe[r].value(QString::fromLatin1(_ruoli[k]));
}

QHash<int, QByteArray> ModelloRighe::roleNames() const {
    QHash<int, QByteArray> nomi;
    for (int i = 0; i < _ruoli.size(); ++i) nomi.insert(Qt::UserRole + i, _ruoli[i]);
    return nomi;
}

void ModelloRighe::imposta(QList<QVariantMap> righe) {
    const QString chiave = QString::fromLatin1(_chiave);
    bool stesse = righe.size() == _righe.size();
    for (qsizetype i = 0; stesse && i < righe.size(); ++i) stesse = righe[i].value(chiave) == _righe[i].value(chiave);
    if (!stesse) {
        const bool altroConto = righe.size() != _righe.size();
        beginResetModel();
        _righe = std::move(righe);
        endResetModel();
        // A reset with an unchanged size leaves count as it was, so no countChanged.
        if (altroConto) Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < righe.size(); ++i) {
        // Only rows that differ emit dataChanged, so unchanged rows are not redrawn.
        if (righe[i] == _righe[i]) continue;
        _righe[i] = std::move(righe[i]);
        const QModelIndex m = index(static_cast<int>(i));
        Q_EMIT dataChanged(m, m);
    }
}

}  // namespace olmavanti
