#include "rest_sql.h"

#include <QHash>

namespace gateway {

QString quoteIdent(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SqlParams::add(const std::optional<QString> &value)
{
    m_values.append(value ? std::optional<QByteArray>(value->toUtf8()) : std::nullopt);
    return QStringLiteral("$%1").arg(m_values.size());
}

std::optional<QString> castType(const QString &requested)
{
    static const QHash<QString, QString> allowed = {
        {QStringLiteral("text"), QStringLiteral("text")},       {QStringLiteral("int"), QStringLiteral("integer")},
        {QStringLiteral("integer"), QStringLiteral("integer")}, {QStringLiteral("int4"), QStringLiteral("integer")},
        {QStringLiteral("bigint"), QStringLiteral("bigint")},   {QStringLiteral("int8"), QStringLiteral("bigint")},
        {QStringLiteral("numeric"), QStringLiteral("numeric")}, {QStringLiteral("float8"), QStringLiteral("double precision")},
        {QStringLiteral("real"), QStringLiteral("real")},       {QStringLiteral("boolean"), QStringLiteral("boolean")},
        {QStringLiteral("bool"), QStringLiteral("boolean")},    {QStringLiteral("date"), QStringLiteral("date")},
        {QStringLiteral("timestamptz"), QStringLiteral("timestamptz")}, {QStringLiteral("uuid"), QStringLiteral("uuid")},
        {QStringLiteral("json"), QStringLiteral("json")},       {QStringLiteral("jsonb"), QStringLiteral("jsonb")},
    };
    const auto it = allowed.constFind(requested.toLower());
    if (it == allowed.constEnd())
        return std::nullopt;
    return it.value();
}

const Column *QueryPlanner::checkColumn(const Relation &relation, const QString &name, PlanError *error) const
{
    const Column *column = relation.column(name);
    if (!column && error) {
        error->status = 400;
        error->code = QStringLiteral("42703");
        error->message = QStringLiteral("column %1.%2 does not exist").arg(relation.name, name);
    }
    return column;
}

std::optional<QueryPlanner::Relationship> QueryPlanner::relationship(const Relation &parent, const SelectItem &embed,
                                                                     PlanError *error) const
{
    QList<Relationship> found;
    for (const ForeignKey &fk : m_catalog.foreignKeys()) {
        const bool hintOk = embed.hint.isEmpty() || fk.name == embed.hint
                            || (fk.columns.size() == 1 && fk.columns.first() == embed.hint);
        if (!hintOk)
            continue;
        if (fk.table == parent.name && fk.refTable == embed.name)
            found.append({&fk, true});
        else if (fk.table == embed.name && fk.refTable == parent.name)
            found.append({&fk, false});
    }
    if (found.size() == 1)
        return found.first();
    if (error) {
        if (found.isEmpty()) {
            error->status = 400;
            error->code = QStringLiteral("PGRST200");
            error->message = QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                 .arg(parent.name, embed.name);
            error->hint = QStringLiteral("Perhaps you meant a table that references '%1' or that '%1' references.").arg(parent.name);
        } else {
            error->status = 300;
            error->code = QStringLiteral("PGRST201");
            error->message = QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                                 .arg(parent.name, embed.name);
            QStringList names;
            for (const Relationship &r : found)
                names << r.fk->name;
            error->details = names.join(QLatin1String(", "));
            error->hint = QStringLiteral("Try changing '%1' to '%1!<foreign key name>'.").arg(embed.name);
        }
    }
    return std::nullopt;
}

std::optional<QString> QueryPlanner::selectList(const Relation &relation, const QString &alias,
                                                const QList<SelectItem> &items, QStringList &conditions,
                                                PlanError *error)
{
    QStringList out;
    const QString source = quoteIdent(alias);
    for (const SelectItem &item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            for (const Column &column : relation.columns)
                out << source + QLatin1Char('.') + quoteIdent(column.name);
            break;
        case SelectItem::Kind::Column: {
            if (!checkColumn(relation, item.name, error))
                return std::nullopt;
            QString expr = source + QLatin1Char('.') + quoteIdent(item.name);
            if (!item.cast.isEmpty()) {
                const auto type = castType(item.cast);
                if (!type) {
                    if (error)
                        *error = {400, QStringLiteral("PGRST100"), QStringLiteral("unsupported cast \"%1\"").arg(item.cast), {}, {}};
                    return std::nullopt;
                }
                expr = QStringLiteral("(%1)::%2").arg(expr, *type);
            }
            out << expr + QLatin1String(" as ") + quoteIdent(item.alias.isEmpty() ? item.name : item.alias);
            break;
        }
        case SelectItem::Kind::Embed: {
            const Relation *child = m_catalog.relation(item.name);
            if (!child) {
                if (error) {
                    *error = {400, QStringLiteral("PGRST200"),
                              QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                  .arg(relation.name, item.name), {}, {}};
                }
                return std::nullopt;
            }
            const auto rel = relationship(relation, item, error);
            if (!rel)
                return std::nullopt;
            const QString childAlias = nextAlias();
            QStringList join;
            const QStringList &parentColumns = rel->toOne ? rel->fk->columns : rel->fk->refColumns;
            const QStringList &childColumns = rel->toOne ? rel->fk->refColumns : rel->fk->columns;
            for (qsizetype i = 0; i < parentColumns.size(); ++i) {
                join << QStringLiteral("%1.%2 = %3.%4")
                            .arg(quoteIdent(childAlias), quoteIdent(childColumns[i]), source, quoteIdent(parentColumns[i]));
            }
            const QString joinSql = join.join(QLatin1String(" and "));
            QStringList childConditions;
            QList<SelectItem> childItems = item.children;
            const auto childList = childItems.isEmpty() ? std::optional<QString>(QString())
                                                        : selectList(*child, childAlias, childItems, childConditions, error);
            if (!childList)
                return std::nullopt;
            QString where = joinSql;
            if (!childConditions.isEmpty())
                where += QLatin1String(" and ") + childConditions.join(QLatin1String(" and "));
            const QString inner = QStringLiteral("select %1 from %2.%3 as %4 where %5")
                                      .arg(childList->isEmpty() ? QStringLiteral("1") : *childList,
                                           quoteIdent(m_catalog.schema()), quoteIdent(child->name), quoteIdent(childAlias), where);
            // rel() selects nothing: it only filters, with !inner
            if (!childList->isEmpty()) {
                const QString rowAlias = nextAlias();
                const QString expr = rel->toOne
                    ? QStringLiteral("(select row_to_json(%1) from (%2) as %1)").arg(quoteIdent(rowAlias), inner)
                    : QStringLiteral("coalesce((select json_agg(%1) from (%2) as %1), '[]'::json)").arg(quoteIdent(rowAlias), inner);
                out << expr + QLatin1String(" as ") + quoteIdent(item.alias.isEmpty() ? item.name : item.alias);
            }
            if (item.inner)
                conditions << QStringLiteral("exists (%1)").arg(inner);
            break;
        }
        }
    }
    if (out.isEmpty())
        out << QStringLiteral("1 as \"_\""); // nothing but filtering embeds: rows without keys
    return out.join(QLatin1String(", "));
}

std::optional<QStringList> QueryPlanner::filters(const Relation &relation, const QString &alias,
                                                 const QList<Filter> &filters, PlanError *error)
{
    QStringList out;
    for (const Filter &filter : filters) {
        if (!checkColumn(relation, filter.column, error))
            return std::nullopt;
        const QString column = quoteIdent(alias) + QLatin1Char('.') + quoteIdent(filter.column);
        QString expr;
        if (filter.op == QLatin1String("is")) {
            expr = column + QLatin1String(" is ") + filter.value; // one of four fixed keywords
        } else if (filter.op == QLatin1String("in")) {
            if (filter.values.isEmpty()) {
                expr = QStringLiteral("false");
            } else {
                QStringList placeholders;
                for (const QString &value : filter.values)
                    placeholders << m_params.add(value);
                expr = column + QLatin1String(" in (") + placeholders.join(QLatin1String(", ")) + QLatin1Char(')');
            }
        } else {
            static const QHash<QString, QString> ops = {
                {QStringLiteral("eq"), QStringLiteral("=")},  {QStringLiteral("neq"), QStringLiteral("<>")},
                {QStringLiteral("gt"), QStringLiteral(">")},  {QStringLiteral("gte"), QStringLiteral(">=")},
                {QStringLiteral("lt"), QStringLiteral("<")},  {QStringLiteral("lte"), QStringLiteral("<=")},
                {QStringLiteral("like"), QStringLiteral("like")}, {QStringLiteral("ilike"), QStringLiteral("ilike")},
            };
            QString value = filter.value;
            if (filter.op == QLatin1String("like") || filter.op == QLatin1String("ilike"))
                value.replace(QLatin1Char('*'), QLatin1Char('%'));
            expr = column + QLatin1Char(' ') + ops.value(filter.op) + QLatin1Char(' ') + m_params.add(value);
        }
        out << (filter.negate ? QStringLiteral("not (%1)").arg(expr) : expr);
    }
    return out;
}

std::optional<QString> QueryPlanner::orderBy(const Relation &relation, const QString &alias,
                                             const QList<OrderTerm> &terms, PlanError *error)
{
    QStringList out;
    for (const OrderTerm &term : terms) {
        if (!checkColumn(relation, term.column, error))
            return std::nullopt;
        QString expr = quoteIdent(alias) + QLatin1Char('.') + quoteIdent(term.column)
                       + (term.descending ? QLatin1String(" desc") : QLatin1String(" asc"));
        if (term.nullsFirst)
            expr += *term.nullsFirst ? QLatin1String(" nulls first") : QLatin1String(" nulls last");
        out << expr;
    }
    return out.join(QLatin1String(", "));
}

} // namespace gateway
