#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace tavelo::test {

// An ESC/POS receipt printer on the loopback, in the test's own thread: it answers status
// queries as its mode says and keeps every ticket it cuts, decoded back to an image.
class FakeReceiptPrinter : public QObject {
    Q_OBJECT

public:
    enum class Mode {
        Normal,
        PaperOut,   // status answers report no paper (and offline)
        Silent,     // status queries go unanswered
        CloseAtOnce // every connection is closed as soon as it is accepted
    };

    explicit FakeReceiptPrinter(Mode mode = Mode::Normal, QObject* parent = nullptr);

    quint16 port() const;
    QString address() const; // "127.0.0.1:PORT"
    void setMode(Mode mode);

    QList<QImage> tickets() const; // one per cut, decoded raster
    int connections() const;       // TCP connections accepted
    qint64 jobBytes() const;       // bytes received other than status queries, all connections

signals:
    void ticketReceived(const QImage& ticket);

private:
    void accept();

    QTcpServer server_;
    Mode mode_;
    QList<QImage> tickets_;
    int connections_ = 0;
    qint64 jobBytes_ = 0;
};

} // namespace tavelo::test
