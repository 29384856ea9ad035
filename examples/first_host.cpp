/*
 * Parses one valid and one malformed text with the same JSON service, and prints the document's
 * JSON or, where parsing gives a nonzero error, the error center's message for it.
 */
#include <iostream>
#include <memory>

#include <qz/qz.h>

int main() {
    QZ::ICSAppFactory* app = QZ::obtainAppFactory();

    // What `create` returns is yours; what `obtain` returns is shared.
    const std::unique_ptr<ICSJsonService> json(app->obtainCSJsonServiceFactory()->create());
    ICSErrorCenter* errors = app->obtainCSErrorCenterFactory()->obtainCSErrorCenter();

    for (const char* text : {R"({"greeting": "Hello"})", "not JSON"}) {
        COJson* parsed = nullptr;
        const int error = json->parseJson(text, &parsed);
        const std::unique_ptr<COJson> document(parsed);
        std::cout << (error ? errors->retrieveError(error).message : document->obtainJsonString()) << '\n';
    }
}
