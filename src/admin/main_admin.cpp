/*
 * Entry point of the admin console; hands all start-up to runAdmin.
 */
#include "admin/app_startup.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TaveloAdminPlugin)

int main(int argc, char** argv)
{
    return tavelo::runAdmin(argc, argv);
}
