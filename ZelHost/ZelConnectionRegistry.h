#pragma once
// The process-wide registry's side of the endpoint list, for ZelConnection's
// own files. The registry mutex is a leaf lock: these take it and release it
// before they return, and call nothing while holding it.
#include <cstdint>
#include <memory>

#include "ZelHost/ZelConnection.h"

// A new endpoint id: unique over all connections, never reused.
std::int32_t zelNextEndpointId();
void zelIndexEndpoint(std::int32_t endpointId, const std::weak_ptr<ZelConnection>& connection);
void zelUnindexEndpoint(std::int32_t endpointId);
ZelConnection::EndpointCreatedHandler zelEndpointCreatedHandler();

// The connection whose thread is the calling thread; null on other threads.
ZelConnection* zelThreadConnection();
void zelSetThreadConnection(ZelConnection* connection);
