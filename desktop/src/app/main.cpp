/*
 * Runs the app with the build's settings; run_app never returns.
 */
#include "app/built_in_settings.hpp"
#include "app/run_app.hpp"

int main() { lumek::run_app(lumek::built_in_settings()); }
