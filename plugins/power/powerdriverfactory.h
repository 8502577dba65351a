#pragma once

class PowerDriver;

// Maps the power-module type of the selected probe (group 2 of its hardware feature list) to a
// driver. The caller takes the driver; the factory does not delete it.
class PowerDriverFactory
{
public:
    explicit PowerDriverFactory(int moduleType);

    PowerDriver *getDriver() const { return driver; }

private:
    PowerDriver *driver;
};
