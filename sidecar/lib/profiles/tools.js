'use strict';
// What a workspace profile can keep apart per profile: for each tool, the
// variables that point it at a folder inside the profile, and the host
// folders an existing login can be imported from.
//
// Each tool gets its own folder under the profile folder (TOOL_DIRS); the
// variables of a tool only ever point inside that folder, so importing a
// host folder into it is what the tool then reads.
//
// Note: TF_DATA_DIR is one folder per profile, so every Terraform working
// directory opened in the same profile shares its plugin and module cache.

const path = require('node:path');

// key -> the tool's folder name inside the profile folder.
const TOOL_DIRS = Object.freeze({
  azure: 'azure',
  gcloud: 'gcloud',
  aws: 'aws',
  kubectl: 'kube',
  gh: 'gh',
  terraform: 'terraform',
  helm: 'helm',
  docker: 'docker',
  pulumi: 'pulumi',
  ansible: 'ansible',
});

// key -> (tool folder) -> { VARIABLE: path }
const TOOL_VARS = Object.freeze({
  azure: (d) => ({ AZURE_CONFIG_DIR: d }),
  gcloud: (d) => ({ CLOUDSDK_CONFIG: d }),
  aws: (d) => ({ AWS_CONFIG_FILE: path.join(d, 'config'), AWS_SHARED_CREDENTIALS_FILE: path.join(d, 'credentials') }),
  kubectl: (d) => ({ KUBECONFIG: path.join(d, 'config') }),
  gh: (d) => ({ GH_CONFIG_DIR: d }),
  terraform: (d) => ({ TF_CLI_CONFIG_FILE: path.join(d, 'terraform.rc'), TF_DATA_DIR: path.join(d, 'data') }),
  helm: (d) => ({
    HELM_CONFIG_HOME: path.join(d, 'config'), HELM_CACHE_HOME: path.join(d, 'cache'), HELM_DATA_HOME: path.join(d, 'data'),
  }),
  docker: (d) => ({ DOCKER_CONFIG: d }),
  pulumi: (d) => ({ PULUMI_HOME: d }),
  ansible: (d) => ({ ANSIBLE_CONFIG: path.join(d, 'ansible.cfg') }),
});

const TOOL_KEYS = Object.freeze(Object.keys(TOOL_DIRS));

// Host folders an existing login is imported from (relative to the home folder).
const IMPORT_SOURCES = Object.freeze({
  azure: '.azure',
  gcloud: '.config/gcloud',
  aws: '.aws',
  kubectl: '.kube',
  gh: '.config/gh',
});
const IMPORT_KEYS = Object.freeze(Object.keys(IMPORT_SOURCES));

// The variables of the isolated tools of a profile whose folder is `dir`.
function isolationEnv(dir, isolate) {
  const env = {};
  for (const key of isolate || []) {
    if (!TOOL_VARS[key]) continue;
    Object.assign(env, TOOL_VARS[key](path.join(dir, TOOL_DIRS[key])));
  }
  return env;
}

module.exports = { TOOL_DIRS, TOOL_KEYS, TOOL_VARS, IMPORT_SOURCES, IMPORT_KEYS, isolationEnv };
