/* The services interfaces of the library: their names and the property keys
   through which a client asks the library's build version and build date. */
#ifndef KYR_SERVICES_H
#define KYR_SERVICES_H

#define KYR_SERVICES_INTERFACE "ZKYRNewServicesInterface"
#define KYR_SERVICES_XSLT_INTERFACE "ZKYRNewServicesXSLTInterface"

#define KYR_PROPERTY_BUILD_VERSION "http://www.kyr-transformer.org/kyr/prop/build/version"
#define KYR_PROPERTY_BUILD_DATE "http://www.kyr-transformer.org/kyr/prop/build/date"

/* GetProperty (out flag 'T' or 0, key, out value); SetProperty (out flag,
   key, value) always answers 0; SetHandlerError does nothing. */
typedef void (*KYRServicesGetPropertyProc)(char* flag, const char* key, const char** value);
typedef void (*KYRServicesSetPropertyProc)(char* flag, const char* key, const char* value);
typedef void (*KYRServicesSetHandlerErrorProc)(void* handler);

#endif
