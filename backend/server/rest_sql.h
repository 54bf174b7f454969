#pragma once

#include "catalog.h"
#include "db.h"
#include "rest_query.h"

#include <QString>

#include <optional>

namespace gateway {

// Identifiers are always quoted; they have been checked against the catalogue before.
QString quoteIdent(const QString &name);

// Collects statement parameters: request values only ever enter the statement as $n.
class SqlParams {
public:
    QString add(const std::optional<QString> &value);
    const PgParams &values() const { return m_values; }

private:
    PgParams m_values;
};

struct PlanError {
    int status = 400;
    QString code;
    QString message;
    QString details;
    QString hint;
};

// Turns parsed select lists, filters and orders into SQL over relations of the catalogue.
class QueryPlanner {
public:
    QueryPlanner(const Catalog &catalog, SqlParams &params) : m_catalog(catalog), m_params(params) {}

    // The select list of `relation` read through `alias`. Inner-join conditions of
    // `!inner` embeds are appended to `conditions`.
    std::optional<QString> selectList(const Relation &relation, const QString &alias,
                                      const QList<SelectItem> &items, QStringList &conditions, PlanError *error);
    std::optional<QStringList> filters(const Relation &relation, const QString &alias,
                                       const QList<Filter> &filters, PlanError *error);
    std::optional<QString> orderBy(const Relation &relation, const QString &alias,
                                   const QList<OrderTerm> &terms, PlanError *error);
    const Column *checkColumn(const Relation &relation, const QString &name, PlanError *error) const;
    QString nextAlias() { return QStringLiteral("_t%1").arg(++m_aliasCounter); }

private:
    struct Relationship {
        const ForeignKey *fk = nullptr;
        bool toOne = false; // the parent holds the foreign key
    };
    std::optional<Relationship> relationship(const Relation &parent, const SelectItem &embed, PlanError *error) const;

    const Catalog &m_catalog;
    SqlParams &m_params;
    int m_aliasCounter = 0;
};

// Casts a select item may ask for, mapped to the type names written into the statement.
std::optional<QString> castType(const QString &requested);

} // namespace gateway
