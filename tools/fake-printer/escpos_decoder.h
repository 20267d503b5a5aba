#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>

namespace tavelo {

// Reads an ESC/POS byte stream as a receipt printer would: raster images (GS v 0) are printed
// one under the other, a cut (GS V) ends the ticket, status queries (DLE EOT n) are answered.
// Text, feeds and settings are understood only far enough to be skipped. One per connection.
class EscPosDecoder {
public:
    // With the paper out, the status answers say so (and offline), as a real printer does.
    void setPaperOut(bool out) { paperOut_ = out; }

    // The next bytes of the stream, cut anywhere. Returns the bytes the printer answers.
    QByteArray feed(const QByteArray& bytes);

    // Tickets ended by a cut since the last call: Format_Mono, black ink on white.
    QList<QImage> takeTickets();

    // Bytes received that were not status queries: what a job would print.
    qint64 jobBytes() const { return jobBytes_; }
    int statusQueries() const { return statusQueries_; }

private:
    // Handles the command at the front of b; returns its length, or 0 when it is not complete.
    qsizetype step(QByteArrayView b, QByteArray& answer);
    void addRaster(int bytesPerRow, int rows, const char* data);
    void cut();

    QByteArray buffer_;
    QList<QByteArray> rows_; // the current ticket, one packed row each
    int ticketBytesPerRow_ = 0;
    QList<QImage> tickets_;
    bool paperOut_ = false;
    qint64 jobBytes_ = 0;
    int statusQueries_ = 0;
};

} // namespace tavelo
