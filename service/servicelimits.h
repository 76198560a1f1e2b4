#ifndef PELORIN_SERVICE_SERVICELIMITS_H
#define PELORIN_SERVICE_SERVICELIMITS_H

// The largest frame body, and the largest decompressed payload or record, that the agent accepts. Its own packets
// and records are a few hundred bytes; a damaged or hostile length must not make it allocate gigabytes.
constexpr int kServiceMaxDataSize = 16 * 1024 * 1024;

#endif
