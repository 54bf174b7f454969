#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace gateway {

class PgConnection;
struct PgError;

struct Column {
    QString name;
    QString type; // as format_type() prints it; comes from the catalogue, never from a request
};

struct Relation {
    QString name;
    QList<Column> columns;
    QStringList primaryKey;

    const Column *column(const QString &name) const;
};

struct ForeignKey {
    QString name;
    QString table;
    QStringList columns;
    QString refTable;
    QStringList refColumns;
};

struct Function {
    QString name;
    QList<Column> inArgs;
    int requiredArgs = 0; // the leading arguments without a default
    QString returnType;
    bool returnsSet = false;
    bool returnsVoid = false;
    bool returnsRows = false; // a row type: a table type, a composite or OUT/TABLE columns
    QList<Column> returnColumns;
    QString returnTable; // set when the rows are those of a table, so embedding works on them
    bool readOnly = false; // STABLE or IMMUTABLE
};

// What the exposed schema holds: tables and views, their keys, and the callable functions.
class Catalog {
public:
    bool load(PgConnection &db, const QString &schema, PgError *error);

    const Relation *relation(const QString &name) const;
    QList<const Function *> functions(const QString &name) const;
    const QList<ForeignKey> &foreignKeys() const { return m_foreignKeys; }
    QString schema() const { return m_schema; }

private:
    QString m_schema;
    QHash<QString, Relation> m_relations;
    QMultiHash<QString, Function> m_functions;
    QList<ForeignKey> m_foreignKeys;
};

} // namespace gateway
