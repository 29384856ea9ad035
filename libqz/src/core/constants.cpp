#include "core/constants.h"

constexpr std::string_view keywords::kBuiltInDefinitions = R"(
[
    {
        "_VERSION_": "16.1.0000",
        "_INTERNAL_": {
            "_TEMPLATE_DEFINITION_": {
                "_REUSE_TEMPLATE_Double": {
                    "Value": 0.0,
                    "IsNan": true,
                    "IsInf": false,
                    "IsNegativeInf": true
                }
            }
        }
    },
    {
        "_VERSION_": "16.2.0000",
        "_INTERNAL_": {
            "_TEMPLATE_DEFINITION_": {
                "_REUSE_TEMPLATE_Double": {
                    "Value": 0.0,
                    "IsNan": true,
                    "IsInf": false,
                    "IsNegativeInf": true
                }
            }
        }
    },
    {
        "_VERSION_": "17.0.0000",
        "_INTERNAL_": {
            "_TEMPLATE_DEFINITION_": {
                "_REUSE_TEMPLATE_Double": {
                    "Value": 0.0,
                    "IsNan": true,
                    "IsInf": false,
                    "IsNegativeInf": true
                }
            }
        }
    }
])";
