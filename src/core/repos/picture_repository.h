#pragma once

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace supabase {
class Client;
}

namespace tavelo {

// Menu pictures in the public bucket food-images, on the client it holds (as FoodRepository).
class PictureRepository {
public:
    explicit PictureRepository(std::shared_ptr<supabase::Client> client = nullptr);
    virtual ~PictureRepository();

    // Uploads `file` as `objectPath` (see pictureObjectPath) and gives its public address, or
    // an empty text when no client can be made. A refused upload reaches the caller.
    virtual QCoro::Task<QString> upload(QString objectPath, QString file) const;

private:
    std::shared_ptr<supabase::Client> m_client;
};

} // namespace tavelo
