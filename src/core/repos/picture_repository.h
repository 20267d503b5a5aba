#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace tavelo {

// Menu pictures in the public bucket food-images. No state: each call asks SupabaseManager
// for a client, as FoodRepository does.
class PictureRepository {
public:
    // Uploads `file` as `objectPath` (see pictureObjectPath) and gives its public address, or
    // an empty text when no client can be made. A refused upload reaches the caller.
    QCoro::Task<QString> upload(QString objectPath, QString file) const;
};

} // namespace tavelo
