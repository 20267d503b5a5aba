#pragma once

#include <QCborMap>
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tavelo {

// What the summary above the records shows, worked out from the database's figures
// (order_records_summary) for one period. Texts only: the view lays them out.
struct RecordsSummaryTexts {
    QString completed;   // "42"
    QString cancelled;   // "3"
    QString revenue;     // "125000 IQD"
    QVariantList kinds;  // {kind, label, count, revenue} for delivery, takeaway, dinein, unknown
    bool hourly = true;  // bars per hour of one day, else per day
    QVariantList bars;   // {label, delivery, takeaway, dinein, unknown, total, name}, every hour or day
    int highest = 0;     // the tallest bar's total
    QString description; // the chart as text, for a screen reader
};

// The summary's texts for the figures `answer`, over [from, to) on this computer's clock.
// Missing or odd values read as zero; buckets outside the period are left out.
RecordsSummaryTexts summaryTexts(const QCborMap& answer, const QDateTime& from, const QDateTime& to);

// The summary as the page shows it: under way, the figures, or "-" in every figure with the
// reason when they could not be had.
class RecordsSummary : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString completedText READ completedText NOTIFY changed)
    Q_PROPERTY(QString cancelledText READ cancelledText NOTIFY changed)
    Q_PROPERTY(QString revenueText READ revenueText NOTIFY changed)
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY changed)
    Q_PROPERTY(bool hourly READ hourly NOTIFY changed)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
    Q_PROPERTY(int highest READ highest NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
public:
    using QObject::QObject;

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    QString reason() const { return m_reason; }
    QString completedText() const { return m_texts.completed; }
    QString cancelledText() const { return m_texts.cancelled; }
    QString revenueText() const { return m_texts.revenue; }
    QVariantList kinds() const { return m_texts.kinds; }
    bool hourly() const { return m_texts.hourly; }
    QVariantList bars() const { return m_texts.bars; }
    int highest() const { return m_texts.highest; }
    QString description() const { return m_texts.description; }

    void start();
    void show(const RecordsSummaryTexts& texts);
    void fail(const QString& reason);

signals:
    void changed();

private:
    bool m_loading = true;
    bool m_failed = false;
    QString m_reason;
    RecordsSummaryTexts m_texts = dashes();
    static RecordsSummaryTexts dashes();
};

} // namespace tavelo
