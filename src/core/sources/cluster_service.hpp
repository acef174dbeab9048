#pragma once
// Builds the cluster service of the run: the demo service with synthetic data, or the service of
// the real cluster of the kubeconfig.
#include <memory>

#include "core/sources/kube_svc_impl.hpp"

namespace corvane {

// `demo`: synthetic namespaces, pods and lines (KubeDemoSvc); else the kubeconfig's clusters (KubeSvc).
std::unique_ptr<KubeSvcImpl> make_cluster_service(bool demo);

}  // namespace corvane
