/*
 * Chooses the driver class for a module type number and allocates it while the factory is being
 * constructed. getDriver() then returns that same object on each call, so one factory stands for
 * one driver.
 */
#include "powerdriverfactory.h"

#include "poweralderboarddriver.h"
#include "powerbirchboarddriver.h"
#include "powerbrisktapdriver.h"
#include "powercedarboarddriver.h"
#include "powerelmboarddriver.h"
#include "powerfirboarddriver.h"

PowerDriverFactory::PowerDriverFactory(int moduleType)
{
    // The member has no initialiser, so each branch, including a newly added one, has to assign
    // it.
    switch (moduleType) {
    case 1:
        driver = new PowerFirboardDriver;
        break;
    case 2:
        driver = new PowerBriskTapDriver;
        break;
    case 3:
        driver = new PowerElmboardDriver;
        break;
    // These four types share one driver class; type 6, for example, gets the same as type 4.
    case 4:
    case 6:
    case 7:
    case 9:
        driver = new PowerAlderboardDriver;
        break;
    case 5:
        driver = new PowerBirchboardDriver;
        break;
    case 8:
        driver = new PowerCedarboardDriver;
        break;
    default:
        // No module, or one this program does not know: the probe's own page, covered, unread.
        driver = new PowerBriskTapDriver;
        driver->enableControls(false);
        driver->setIsMonitoringAvailable(false);
        break;
    }
}
