#include "suiteresources.h"

#include <QFont>
#include <QtGlobal>

void SuiteResources::initialize()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Q_INIT_RESOURCE(suite);
    Q_INIT_RESOURCE(fonts);
    Q_INIT_RESOURCE(statusbarmemoryview);
    // The themes name "Ubuntu" and "Digital-Medium"; the fonts carried under those resource
    // names are free look-alikes with their own family names.
    QFont::insertSubstitution(QStringLiteral("Ubuntu"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Digital-Medium"), QStringLiteral("DSEG7 Classic"));
}
