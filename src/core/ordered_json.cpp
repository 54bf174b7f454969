#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray OrderedJson::value(const QJsonValue &v)
{
    // A one-element array written compactly, without its brackets, is the value's own JSON.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
