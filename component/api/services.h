// The services interfaces: a client asks the library's build version and
// build date by property key.
#pragma once

#include "kyr/services.h"

namespace MOK_T_NMT {

// "ZKYRNewServicesInterface": GetProperty, SetProperty, SetHandlerError.
int registerServicesInterface();
void unregisterServicesInterface();
// "ZKYRNewServicesXSLTInterface": GetProperty and SetProperty.
int registerServicesXSLTInterface();
void unregisterServicesXSLTInterface();

// The registered procedures: no container, no error handle; a byte flag
// answers 'T' or 0.
void servicesGetProperty(char* flag, const char* key, const char** value);
void servicesSetProperty(char* flag, const char* key, const char* value);
void servicesSetHandlerError(void* handler);

}  // namespace MOK_T_NMT
