#pragma once

// The suite's compiled-in resources (style sheet, themes, fonts, images) live in a static
// library; this makes them available and maps the theme's font names to the fonts carried.
class SuiteResources
{
public:
    static void initialize();
};
