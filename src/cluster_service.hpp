#pragma once
// Builds the cluster service of the run: the demo service with synthetic data, or the service of
// the real cluster of the kubeconfig.
#include <memory>

#include "kube_svc_impl.hpp"

namespace corvane {

// None while no implementation of the chosen kind is built into the program; the application
// then runs without lists, streams and update check.
std::unique_ptr<KubeSvcImpl> make_cluster_service(bool demo);

}  // namespace corvane
