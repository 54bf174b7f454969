#pragma once

#include "insight_section.h"

#include <QVariantList>

#include <optional>

/**
 * The related-companies box: companies at the same address and of the same business object. A
 * catalogue business opens in the card, any other with a nine-digit VAT number its public page.
 */
class RelatedCompaniesSection : public InsightSection
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString sameAddressHeading READ sameAddressHeading NOTIFY changed)
    /** [{name, meta, turnover, similarity, similarityHigh, initials, action: "map"|"page"|""}]. */
    Q_PROPERTY(QVariantList sameAddress READ sameAddress NOTIFY changed)
    Q_PROPERTY(QVariantList similar READ similar NOTIFY changed)
    /** The show-all/fewer button's text; empty when there is none. */
    Q_PROPERTY(QString similarToggle READ similarToggle NOTIFY changed)
    Q_PROPERTY(bool showAll READ showAll NOTIFY changed)
    Q_PROPERTY(QString pageLegend READ pageLegend CONSTANT)

public:
    static constexpr int kSameAddressShown = 10;
    static constexpr int kSimilarShown = 5;

    using InsightSection::InsightSection;

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QString sameAddressHeading() const;
    [[nodiscard]] QVariantList sameAddress() const;
    [[nodiscard]] QVariantList similar() const;
    [[nodiscard]] QString similarToggle() const;
    [[nodiscard]] bool showAll() const { return m_showAll; }
    [[nodiscard]] QString pageLegend() const;

    /** The avatar's initials: the first character of the first two words, upper-cased. */
    [[nodiscard]] static QString initials(const QString &name);
    /** The maker's web-site domain the company pages are on. */
    [[nodiscard]] static QString siteDomain();

    Q_INVOKABLE void toggleSimilar();
    /** group: "same" or "similar"; index into the full list. */
    Q_INVOKABLE void open(const QString &group, int index);

protected:
    void begin() override;

private:
    [[nodiscard]] static QVariantList tiles(const QList<RelatedCompany> &companies, int count);

    std::optional<QList<RelatedCompany>> m_sameAddress;
    std::optional<QList<RelatedCompany>> m_similar;
    bool m_showAll = false;
};
